// The system's file and folder dialogs, as the application and the page use them. The
// calls block the calling thread until the user closes the dialog, so they are made from
// a task, never from the main thread (which runs the dialog).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct FileFilter {
  std::string name;                     // shown to the user, e.g. "Workbooks"
  std::vector<std::string> extensions;  // without the dot, e.g. "xlsx"; letter case ignored
};

// The titles of the two dialogs, naming what each chooses. Empty leaves the toolkit's own.
struct DialogTitles {
  std::string files;
  std::string folder;
};

class DialogService {
 public:
  virtual ~DialogService() = default;

  // A file-open dialog that chooses several files at once, showing the files that match
  // one of `filters`. Nothing when dismissed; otherwise the chosen paths in the dialog's
  // order, as file-system bytes (not necessarily UTF-8).
  virtual std::optional<std::vector<std::string>> pick_files(const std::vector<FileFilter>& filters) = 0;

  // A dialog that chooses one folder. Nothing when dismissed.
  virtual std::optional<std::string> pick_folder() = 0;
};

// The case-blind file pattern for an extension: "xlsx" -> "*.[xX][lL][sS][xX]". The
// dialog's patterns match letter case exactly, so each ASCII letter becomes a bracket of
// both cases; any other byte that a pattern would read as special is bracketed alone.
std::string extension_glob(std::string_view extension);

}  // namespace corvane
