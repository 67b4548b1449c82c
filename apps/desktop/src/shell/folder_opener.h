// Showing a folder in the system's file manager.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace corvane {

class FolderOpener {
 public:
  virtual ~FolderOpener() = default;

  // Opens the folder at `path` in the file manager and returns without waiting for it.
  // Only an absolute path that names an existing folder (links followed) is opened; the
  // error is check_folder_to_open's text or the system's description of what failed.
  virtual std::expected<void, std::string> open_folder(std::string_view path) = 0;
};

// The rule every opener applies before opening: `path` must be absolute and name an
// existing folder. The error reads "{path} is not an absolute path" or "{path} is not a
// folder that is there".
std::expected<void, std::string> check_folder_to_open(std::string_view path);

}  // namespace corvane
