#include "xml/qualified_name.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

TEST(QualifiedName, LocalNamesAfterTheFirstAndTheLastColonAndThePrefix) {
  // The two local-name rules agree on every name with at most one colon, which is every
  // name a namespace-aware reader accepts; the prefix and the local name after the first
  // colon put the name back together.
  struct Case {
    std::string name, after_first, after_last, prefix;
  };
  const Case cases[] = {
      {"x:c", "c", "c", "x"}, {"c", "c", "c", ""},  {"a:b:c", "b:c", "c", "a"},
      {"x:", "", "", "x"},    {":c", "c", "c", ""}, {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(local_name_after_first_colon(c.name), c.after_first);
    EXPECT_EQ(local_name_after_last_colon(c.name), c.after_last);
    EXPECT_EQ(name_prefix(c.name), c.prefix);
  }
}

TEST(QualifiedName, SplitsOnlyNamesWithOnePrefix) {
  struct Case {
    std::string name;
    bool valid;
    std::string prefix, local;
  };
  const Case cases[] = {
      {"a", true, "", "a"},  {"p:a", true, "p", "a"},  {":a", false, "", ""},
      {"a:", false, "", ""}, {"a:b:c", false, "", ""}, {"", false, "", ""},
  };
  for (const auto& c : cases) {
    auto q = split_qualified_name(c.name);
    ASSERT_EQ(q.has_value(), c.valid) << c.name;
    if (!q) continue;
    EXPECT_EQ(q->prefix, c.prefix);
    EXPECT_EQ(q->local, c.local);
  }
}

}  // namespace
}  // namespace corvane
