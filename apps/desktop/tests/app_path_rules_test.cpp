#include <gtest/gtest.h>

#include "path_rules.h"

namespace corvane {
namespace {

using std::filesystem::path;

TEST(PathRules, Equality) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"a/b", "a/b", true},
      {"a/b/", "a/b", true},  // a trailing separator does not count
      {"a//b", "a/b", true},  // nor repeated ones
      {"//a///b//", "/a/b", true},
      {"a/./b", "a/b", true},  // "." inside does not count
      {"a/b/.", "a/b", true},
      {"/./a", "/a", true},
      {"./a", "a", false},  // a leading "." of a relative path stays
      {".", "", false},
      {"a/../b", "b", false},  // ".." is never folded
      {"a/..", "a", false},
      {"/a", "a", false},
      {"a\\b", "a/b", false},  // a backslash is a name byte
      {"Book.xlsx", "book.xlsx", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paths_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(paths_equal(c.b, c.a), c.equal) << c.b << " vs " << c.a;
  }
}

TEST(PathRules, OrderGoesComponentByComponentAsBytes) {
  // Each row sorts strictly before the next one's first column.
  struct Case {
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"a/b", "a-b/c"},                 // by components; as one string "a-b/c" < "a/b"
      {"d/B.xlsx", "d/a.xlsx"},         // upper case before lower case
      {"d/z.xlsx", "d/\xC3\xA9.xlsx"},  // bytes compare unsigned
      {"a", "a/b"},                     // a path before the longer ones it begins
      {"a/b", "ab"},
      {"/z", "a"},  // rooted before relative
      {"a/b/", "a/c"},
      {"a//b", "a/b/c"},
      {"..", "a"},
  };
  for (const Case& c : cases) {
    EXPECT_LT(compare_paths(c.before, c.after), 0) << c.before << " < " << c.after;
    EXPECT_GT(compare_paths(c.after, c.before), 0) << c.after << " > " << c.before;
  }
}

TEST(PathRules, SetKeysByPathEquality) {
  PathSet set;
  EXPECT_TRUE(set.insert("/x/a/b").second);
  EXPECT_FALSE(set.insert("/x//a/./b/").second);
  EXPECT_TRUE(set.insert("/x/a-b").second);
  EXPECT_EQ(set.size(), 2u);
  EXPECT_EQ(set.count("//x/a/b/."), 1u);
}

TEST(PathRules, FileName) {
  struct Case {
    const char* path;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"a/b.xlsx", "b.xlsx"}, {"a/b/", "b"},        {"a/b/.", "b"},
      {"./b", "b"},           {"b", "b"},           {"a\\b.xlsx", "a\\b.xlsx"},
      {"a/..", std::nullopt}, {"..", std::nullopt}, {".", std::nullopt},
      {"/", std::nullopt},    {"//", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(path_file_name(c.path), c.name) << c.path;
}

TEST(PathRules, Parent) {
  struct Case {
    const char* path;
    std::optional<std::string> parent;
  };
  const Case cases[] = {
      {"/in/Book.xlsx", "/in"},
      {"/in//sub/./Book.xlsx/", "/in/sub"},
      {"/Book.xlsx", "/"},
      {"Book.xlsx", ""},
      {"./Book.xlsx", "."},
      {"a/../b", "a/.."},
      {"a/..", "a"},
      {"/", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<path> parent = path_parent(c.path);
    ASSERT_EQ(parent.has_value(), c.parent.has_value()) << c.path;
    if (parent) {
      EXPECT_EQ(parent->native(), *c.parent) << c.path;
    }
  }
}

TEST(PathRules, TextReplacesBytesThatAreNotUtf8) {
  EXPECT_EQ(path_text("/in/caf\xC3\xA9.xlsx"), "/in/caf\xC3\xA9.xlsx");
  EXPECT_EQ(path_text("/in/caf\xE9.xlsx"), "/in/caf\xEF\xBF\xBD.xlsx");
}

}  // namespace
}  // namespace corvane
