/*
 * Checks a path's shape first, then uses stat to confirm that a folder is there.
 */
#include "folder_opener.h"

#include <sys/stat.h>

namespace corvane {

std::expected<void, std::string> check_folder_to_open(std::string_view path) {
  std::string p(path);
  // An embedded NUL would cut the path short at c_str.
  if (p.empty() || p.front() != '/' || p.find('\0') != std::string::npos) {
    return std::unexpected(p + " is not an absolute path");
  }
  struct stat st{};
  if (stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::unexpected(p + " is not a folder that is there");
  }
  return {};
}

}  // namespace corvane
