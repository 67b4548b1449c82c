// The system dialogs through GtkFileChooserNative (a portal dialog where there is one,
// else GTK's own), shown on the main thread and attached to the window.
#include <utility>

#include "gtk_internal.h"

namespace corvane::gtk {
namespace {

using Paths = std::optional<std::vector<std::string>>;
using Done = std::function<void(Paths)>;

// Copies every selected file name into an owned string, then frees GTK's list and each name in it;
// the result is empty when nothing is selected.
std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> out;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* n = names; n != nullptr; n = n->next) {
    out.emplace_back(static_cast<char*>(n->data));
  }
  g_slist_free_full(names, g_free);
  return out;
}

// Only ACCEPT yields paths; any other response, such as cancel or closing the dialog, passes
// nullopt to `done`. It then drops the reference that gtk_file_chooser_native_new returned.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* done = static_cast<Done*>(data);
  Paths result;
  if (response == GTK_RESPONSE_ACCEPT) result = chosen_paths(GTK_FILE_CHOOSER(dialog));
  (*done)(std::move(result));
  // The signal emission holds its own reference until the handler returns.
  g_object_unref(dialog);
}

// Main thread: shows the chooser; `done` gets the chosen paths or nothing.
void show_chooser(GtkWindow* parent, GtkFileChooserAction action, bool multiple, const std::vector<FileFilter>& filters,
                  const std::string& title, Done done) {
  // A null title lets GTK choose its default; the null button labels do the same.
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), parent, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // With local files only, each chosen entry has a file-system name that
  // gtk_file_chooser_get_filenames can return.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, multiple ? TRUE : FALSE);
  for (const FileFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& ext : f.extensions) {
      // Each extension becomes one glob pattern through extension_glob, so a filter matches a file
      // with any of its extensions.
      gtk_file_filter_add_pattern(filter, extension_glob(ext).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
  // Done moves to the heap for the signal; the closure's destroy notify deletes it when the
  // handler is disconnected.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_response), new Done(std::move(done)),
      [](gpointer data, GClosure*) { delete static_cast<Done*>(data); }, GConnectFlags{});
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

// The calling thread waits, or the main thread runs a nested loop, until the user answers. Parent
// and title are copied into the task so it never reads this object from the main thread.
std::optional<std::vector<std::string>> GtkDialogService::pick_files(const std::vector<FileFilter>& filters) {
  GtkWindow* parent = parent_;
  std::string title = titles_.files;
  return run_on_main_and_wait<Paths>(main_, [parent, filters, title](Done done) {
    show_chooser(parent, GTK_FILE_CHOOSER_ACTION_OPEN, true, filters, title, std::move(done));
  });
}

std::optional<std::string> GtkDialogService::pick_folder() {
  GtkWindow* parent = parent_;
  std::string title = titles_.folder;
  Paths chosen = run_on_main_and_wait<Paths>(main_, [parent, title](Done done) {
    show_chooser(parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, false, {}, title, std::move(done));
  });
  // Cancel gives nullopt, and so does an accepted response with no name; multiple selection is
  // off, so only the first name counts.
  if (!chosen || chosen->empty()) return std::nullopt;
  return std::move(chosen->front());
}

}  // namespace corvane::gtk
