// How queued paths are split, compared and named. These rules differ from
// std::filesystem's on purpose, so one path written two ways counts as one:
//   - only '/' separates (a backslash is a byte of a name);
//   - repeated separators and a trailing separator do not count: "a//b/" is "a/b";
//   - "." does not count inside a path ("a/./b" is "a/b"); only a leading "." of a
//     relative path stays a component ("./a" is not "a");
//   - ".." is a plain component, never folded, and a path ending in ".." has no file name;
//   - order goes component by component: a rooted path sorts before a relative one, two
//     names compare as raw bytes (so "B" < "a", and "a/b" < "a-b/c"), and a path sorts
//     before every longer path that begins with its components.
// Sorting, equality, name collisions and de-duplication all use these functions.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct PathComponents {
  bool rooted = false;                  // the path begins with '/'
  std::vector<std::string_view> names;  // views into the path's text
};

// Splits a path's text. The views point into `text`, which must outlive the result.
PathComponents split_path(std::string_view text);

// Negative, zero or positive as a sorts before, equal to or after b.
int compare_paths(const std::filesystem::path& a, const std::filesystem::path& b);
bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);

struct PathLess {
  bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
    return compare_paths(a, b) < 0;
  }
};

// A set of paths keyed by the equality above.
using PathSet = std::set<std::filesystem::path, PathLess>;

// The last component when it is a plain name: nothing for "", "/", ".", "a/.." and the like.
std::optional<std::string> path_file_name(const std::filesystem::path& path);

// The path without its last component: "" for a single relative name, "/" for a name
// under the root; nothing when there is no component to drop ("", "/").
std::optional<std::filesystem::path> path_parent(const std::filesystem::path& path);

// The path as text for messages and the page: each byte sequence that is not valid
// UTF-8 becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace corvane
