/*
 * Splits a path's text on '/' into views, and derives ordering, file name and parent from those
 * views alone, without touching the file system; path_text converts only for display.
 */
#include "path_rules.h"

#include <algorithm>

#include "base/text.h"

namespace corvane {

PathComponents split_path(std::string_view text) {
  PathComponents parts;
  parts.rooted = !text.empty() && text.front() == '/';
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('/', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view name = text.substr(pos, end - pos);
    // A "." counts only as the very first thing of a relative path.
    bool kept_dot = name == "." && pos == 0;
    if (!name.empty() && (name != "." || kept_dot)) parts.names.push_back(name);
    pos = end + 1;
  }
  return parts;
}

int compare_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  PathComponents pa = split_path(a.native());
  PathComponents pb = split_path(b.native());
  if (pa.rooted != pb.rooted) return pa.rooted ? -1 : 1;
  size_t n = std::min(pa.names.size(), pb.names.size());
  for (size_t i = 0; i < n; ++i) {
    // string_view compares through char_traits<char>, which orders bytes as unsigned.
    int c = pa.names[i].compare(pb.names[i]);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (pa.names.size() == pb.names.size()) return 0;
  return pa.names.size() < pb.names.size() ? -1 : 1;
}

bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) { return compare_paths(a, b) == 0; }

std::optional<std::string> path_file_name(const std::filesystem::path& path) {
  PathComponents parts = split_path(path.native());
  if (parts.names.empty()) return std::nullopt;
  std::string_view last = parts.names.back();
  // Covers a trailing ".." and a lone leading "."; for example "./" splits into just "." and so
  // has no name.
  if (last == "." || last == "..") return std::nullopt;
  return std::string(last);
}

std::optional<std::filesystem::path> path_parent(const std::filesystem::path& path) {
  PathComponents parts = split_path(path.native());
  if (parts.names.empty()) return std::nullopt;
  // Joins every name but the last, so "/a" gives "/", "a" gives "" and "a/.." gives "a".
  std::string text = parts.rooted ? "/" : "";
  for (size_t i = 0; i + 1 < parts.names.size(); ++i) {
    if (i > 0) text += '/';
    text += parts.names[i];
  }
  // The rebuilt text is in normal form: "a//./b/c" has the parent "a/b".
  return std::filesystem::path(std::move(text));
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

}  // namespace corvane
