/*
 * Shows a small toplevel window whose event box can be dragged with the first button, offering one
 * file: URI as text/uri-list for copying. show_drag_source turns the path into that URI and stores
 * it in the DragSource. When a receiver asks for the data, on_drag_data_get hands the URI out and
 * sets asked.
 */
#include "drag_source.h"

namespace corvane::test {
namespace {

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer user_data) {
  auto* source = static_cast<DragSource*>(user_data);
  // gtk_selection_data_set_uris takes a null-terminated array. The pointer refers into
  // source->uri, so that string must stay unchanged and alive for the call.
  gchar* uris[] = {const_cast<gchar*>(source->uri.c_str()), nullptr};
  gtk_selection_data_set_uris(data, uris);
  source->asked = true;
}

}  // namespace

void show_drag_source(DragSource& source, const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  source.uri = uri;
  g_free(uri);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 100, 200);
  gtk_window_move(GTK_WINDOW(window), 1180, 0);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  // The callback gets the caller's DragSource by address, which is why it must outlive the window.
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), &source);
  gtk_widget_show_all(window);
  source.window = window;
}

}  // namespace corvane::test
