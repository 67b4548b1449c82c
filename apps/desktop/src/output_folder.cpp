#include "output_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "path_rules.h"

namespace corvane {

void CreatedFolders::remove_if_empty() const {
  for (auto it = levels_.rbegin(); it != levels_.rend(); ++it) {
    if (::rmdir(it->c_str()) != 0) return;
  }
}

Result<CreatedFolders> create_output_folder(const std::filesystem::path& folder) {
  // The system would read the path only up to the NUL and make that folder instead.
  if (folder.native().find('\0') != std::string::npos) {
    return fail(IoError::custom("file name contained an unexpected NUL byte"));
  }
  // The missing levels, innermost first, found by walking up until a level exists.
  std::vector<std::filesystem::path> missing;
  std::optional<std::filesystem::path> level = folder;
  while (level && !level->empty()) {
    struct stat st;
    if (::lstat(level->c_str(), &st) == 0) break;
    if (errno != ENOENT) return fail(IoError::from_errno(errno));
    missing.push_back(*level);
    level = path_parent(*level);
  }
  std::reverse(missing.begin(), missing.end());

  std::vector<std::filesystem::path> made;
  for (const std::filesystem::path& p : missing) {
    if (::mkdir(p.c_str(), 0777) == 0) {
      made.push_back(p);
    } else if (errno != EEXIST) {
      // A level written with ".." or made meanwhile by someone else is there already.
      int code = errno;
      CreatedFolders(std::move(made)).remove_if_empty();
      return fail(IoError::from_errno(code));
    }
  }
  struct stat st;
  int code = 0;
  if (::stat(folder.c_str(), &st) != 0) {
    code = errno;
  } else if (!S_ISDIR(st.st_mode)) {
    code = ENOTDIR;
  }
  if (code != 0) {
    CreatedFolders(std::move(made)).remove_if_empty();
    return fail(IoError::from_errno(code));
  }
  return CreatedFolders(std::move(made));
}

}  // namespace corvane
