// The web view's drag signals, fed to the DragTracker. Every handler lets the engine's
// own handling go on (returns FALSE): the engine responds to the drag protocol, and what
// it would do with a dropped file (open it in place of the page) the navigation policy
// refuses.
#include <vector>

#include "gtk_internal.h"

namespace corvane::gtk {
namespace {

// Long enough for the drop that follows a leave, or for data still on its way.
constexpr guint kSettleMs = 300;

struct Settle {
  DragTracker* tracker;
  uint64_t generation;
};

void settle_later(DragTracker& tracker) {
  auto* s = new Settle{&tracker, tracker.generation()};
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kSettleMs,
      [](gpointer p) -> gboolean {
        auto* settle = static_cast<Settle*>(p);
        settle->tracker->settle(settle->generation);
        return G_SOURCE_REMOVE;
      },
      s, [](gpointer p) { delete static_cast<Settle*>(p); });
}

// Only drags that carry a list of URIs (files from a file manager) concern the page; a
// drag of text, also one started inside the page, does not.
bool offers_uri_list(GdkDragContext* context) {
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  }
  return false;
}

gboolean on_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer data) {
  if (offers_uri_list(context)) static_cast<DragTracker*>(data)->motion();
  return FALSE;
}

void on_leave(GtkWidget*, GdkDragContext*, guint time, gpointer data) {
  auto* tracker = static_cast<DragTracker*>(data);
  if (tracker->leave(time)) settle_later(*tracker);
}

gboolean on_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer data) {
  auto* tracker = static_cast<DragTracker*>(data);
  if (offers_uri_list(context) && tracker->drop()) settle_later(*tracker);
  return FALSE;
}

void on_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint, guint, gpointer data) {
  gchar** uris = gtk_selection_data_get_uris(selection);
  if (uris == nullptr) return;  // another of the drag's formats; the engine asked for it
  std::vector<std::string> paths;
  for (gchar** u = uris; *u != nullptr; ++u) {
    // Local files only; g_filename_from_uri undoes the percent-encoding.
    gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
    if (path != nullptr) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  static_cast<DragTracker*>(data)->data(std::move(paths));
}

}  // namespace

void connect_drag_signals(WebKitWebView* view, DragTracker& tracker) {
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), &tracker);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), &tracker);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), &tracker);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), &tracker);
}

}  // namespace corvane::gtk
