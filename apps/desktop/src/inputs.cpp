#include "inputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "base/text.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The name rules of a workbook file on raw bytes, without the UTF-8 test, so that a
// workbook whose name is not UTF-8 can still be told apart from any other file.
bool has_workbook_name_shape(std::string_view name) {
  if (starts_with(name, "~$") || starts_with(name, ".")) return false;  // lock and hidden files
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext = ascii_lower(name.substr(dot + 1));
  return ext == "xlsx" || ext == "xlsm" || ext == "xltx" || ext == "xltm";
}

bool has_workbook_name(const fs::path& path) {
  std::optional<std::string> name = path_file_name(path);
  return name && has_workbook_name_shape(*name);
}

std::string os_error_text(int code) { return IoError::from_errno(code).text(); }

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

class Collector {
 public:
  void given(const fs::path& path);
  CollectedInputs finish();

 private:
  void folder(const fs::path& path);
  void skip(const fs::path& path, std::string_view why) {
    std::string text = path_text(path);
    text += ": ";
    text += why;
    out_.skipped.push_back(std::move(text));
    out_.skipped_inputs.push_back({path, std::string(why)});
  }
  // The page shows paths as text and sends them back as text, so a path that is not
  // UTF-8 could never come back as the same file: it is told, not taken.
  void take(const fs::path& path) {
    if (!is_valid_utf8(path.native())) return skip(path, "path is not valid UTF-8");
    out_.files.push_back(path);
  }

  CollectedInputs out_;
};

void Collector::given(const fs::path& path) {
  // The system would read the path only up to the NUL, which names another file.
  if (path.native().find('\0') != std::string::npos) return skip(path, "file name contained an unexpected NUL byte");
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return skip(path, os_error_text(errno));
  if (S_ISLNK(st.st_mode)) {
    // A given link is followed only to a folder; the entries keep the link's path.
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return skip(path, "symbolic link, not followed");
  }
  if (S_ISDIR(st.st_mode)) return folder(path);
  if (!S_ISREG(st.st_mode)) return skip(path, "not a regular file");
  if (!has_workbook_name(path)) return skip(path, "not a workbook (xlsx, xlsm, xltx, xltm)");
  take(path);
}

void Collector::folder(const fs::path& path) {
  // Every entry would carry the folder's bytes, so no entry could be taken.
  if (!is_valid_utf8(path.native())) return skip(path, "path is not valid UTF-8");

  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return skip(path, os_error_text(errno));
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
  if (!dir) {
    int e = errno;
    close(fd);
    return skip(path, os_error_text(e));
  }
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (!entry) {
      if (errno != 0) skip(path, os_error_text(errno));
      return;
    }
    std::string_view name = entry->d_name;
    // Other files, sub-folders, lock files and hidden names pass without a word.
    if (!has_workbook_name_shape(name)) continue;
    // d_type may be DT_UNKNOWN, so each candidate is judged by its own entry, unfollowed.
    struct stat st;
    if (fstatat(dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      skip(path, os_error_text(errno));
      continue;
    }
    fs::path entry_path = path / name;
    if (S_ISLNK(st.st_mode)) {
      skip(entry_path, "symbolic link, not followed");
    } else if (S_ISDIR(st.st_mode)) {
      continue;
    } else if (S_ISREG(st.st_mode)) {
      take(entry_path);
    } else {
      // A FIFO or device under a workbook name would block or never end when read.
      skip(entry_path, "not a regular file");
    }
  }
}

CollectedInputs Collector::finish() {
  std::stable_sort(out_.files.begin(), out_.files.end(), PathLess{});
  // The first of each group of files that normalise alike stays, in sorted order.
  PathSet seen;
  std::vector<fs::path> unique;
  for (fs::path& p : out_.files) {
    if (insert_normalised_path(seen, p)) unique.push_back(std::move(p));
  }
  out_.files = std::move(unique);
  return std::move(out_);
}

std::optional<fs::path> real_path(const fs::path& path) {
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  if (!resolved) return std::nullopt;
  return fs::path(resolved.get());
}

}  // namespace

CollectedInputs collect_input_workbooks(const std::vector<fs::path>& paths) {
  Collector collector;
  for (const fs::path& path : paths) collector.given(path);
  return collector.finish();
}

bool is_workbook_file_name(const fs::path& path) {
  std::optional<std::string> name = path_file_name(path);
  return name && is_valid_utf8(*name) && has_workbook_name_shape(*name);
}

std::vector<fs::path> find_name_collisions(const std::vector<fs::path>& paths) {
  std::vector<const fs::path*> order;
  order.reserve(paths.size());
  for (const fs::path& p : paths) order.push_back(&p);
  std::stable_sort(order.begin(), order.end(),
                   [](const fs::path* a, const fs::path* b) { return compare_paths(*a, *b) < 0; });
  std::set<std::string> names;
  std::vector<fs::path> collisions;
  for (const fs::path* p : order) {
    std::optional<std::string> name = path_file_name(*p);
    if (!name) continue;
    if (!names.insert(std::move(*name)).second) collisions.push_back(*p);
  }
  return collisions;
}

fs::path normalise_path(const fs::path& path) {
  std::vector<std::string> missing;  // innermost first
  fs::path current = path;
  for (;;) {
    if (std::optional<fs::path> canonical = real_path(current)) {
      for (auto it = missing.rbegin(); it != missing.rend(); ++it) *canonical /= *it;
      return std::move(*canonical);
    }
    std::optional<std::string> name = path_file_name(current);
    std::optional<fs::path> parent = path_parent(current);
    if (!name || !parent) return path;
    missing.push_back(std::move(*name));
    current = std::move(*parent);
  }
}

bool insert_normalised_path(PathSet& set, const fs::path& path) { return set.insert(normalise_path(path)).second; }

Result<fs::path> output_path_for(const fs::path& input, const fs::path& output_dir) {
  std::optional<std::string> name = path_file_name(input);
  if (!name) return fail(CoreError::package(path_text(input) + " has no file name to write"));
  return output_dir / *name;
}

}  // namespace corvane
