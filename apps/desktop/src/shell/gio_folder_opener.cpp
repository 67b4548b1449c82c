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
    GError* error = nullptr;
    gboolean shown = gtk_show_uri_on_window(parent, uri, GDK_CURRENT_TIME, &error);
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
