// Opens a folder in the file manager through GIO: the folder's file:// URI goes to the
// handler the desktop registered for folders. No program is looked up by name and no
// shell runs, so nothing in the path can be read as an option or a command.
#include "gtk_internal.h"

namespace corvane::gtk {

std::expected<void, std::string> GioFolderOpener::open_folder(std::string_view path) {
  auto checked = check_folder_to_open(path);
  if (!checked) return checked;
  GtkWindow* parent = parent_;
  std::string folder(path);
  using Result = std::expected<void, std::string>;
  return run_on_main_and_wait<Result>(main_, [parent, folder](std::function<void(Result)> done) {
    GFile* file = g_file_new_for_path(folder.c_str());
    gchar* uri = g_file_get_uri(file);
    g_object_unref(file);
    // The synchronous launch reports a missing handler; gtk_show_uri_on_window here
    // returns success whether or not anything opened.
    GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(parent)));
    gdk_app_launch_context_set_timestamp(context, GDK_CURRENT_TIME);
    GError* error = nullptr;
    gboolean shown = g_app_info_launch_default_for_uri(uri, G_APP_LAUNCH_CONTEXT(context), &error);
    g_object_unref(context);
    g_free(uri);
    if (shown) {
      done(Result{});
      return;
    }
    std::string text = error != nullptr ? error->message : "the folder could not be opened";
    g_clear_error(&error);
    done(std::unexpected(std::move(text)));
  });
}

}  // namespace corvane::gtk
