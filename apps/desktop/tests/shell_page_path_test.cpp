// Paths as the page knows them: their own text when UTF-8, a NUL and hexadecimal bytes
// otherwise, and back to the same bytes.
#include <gtest/gtest.h>

#include <string>

#include "page_path.h"

namespace corvane {
namespace {

using namespace std::string_literals;

TEST(PagePath, EveryPathComesBackAsItsOwnBytes) {
  struct Case {
    std::string path;
    std::string text;
  };
  const Case cases[] = {
      {"/srv/a b.xlsx", "/srv/a b.xlsx"},
      {"/srv/\xc3\x9c"
       "bersicht \xe2\x80\xae.xlsx",
       "/srv/\xc3\x9c"
       "bersicht \xe2\x80\xae.xlsx"},
      {"", ""},
      {"/b/\xff.xlsx",
       "\0"s
       "2f622fff2e786c7378"},
      {"\xc3",
       "\0"s
       "c3"},  // a sequence cut short
      {"/\xed\xa0\x80",
       "\0"s
       "2feda080"},  // a surrogate written as UTF-8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page_text_of_path(c.path), c.text) << c.path;
    EXPECT_EQ(path_of_page_text(c.text), c.path) << c.path;
  }
}

TEST(PagePath, OtherTextsAreTakenAsTheyAre) {
  // None of these was written for a path that is not UTF-8: each stays as it came, and
  // the input expansion refuses the NUL in it.
  const std::string texts[] = {
      "\0"s,
      "\0"s
      "2f61",  // the bytes would be UTF-8
      "\0"s
      "2f6",  // an odd count of digits
      "\0"s
      "2F622FFF",  // upper-case digits
      "\0"s
      "zz",
      "/tmp\0/etc"s,
      "2f622fff",
  };
  for (const std::string& t : texts) EXPECT_EQ(path_of_page_text(t), t);
}

}  // namespace
}  // namespace corvane
