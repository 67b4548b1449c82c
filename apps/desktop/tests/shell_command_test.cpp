// Reading command arguments: the bridge's own errors name the command and the key.
#include <gtest/gtest.h>

#include "command.h"

namespace corvane {
namespace {

using nlohmann::json;

// Keys match case-sensitively. A missing key and a wrong type give different texts, both prefixed
// "command <name>:". A non-array, null, or an array holding any non-string is refused, while an
// empty array is accepted.
TEST(CommandArgsTest, TextListArgument) {
  struct Case {
    const char* args;
    bool ok;
    const char* error;
  };
  const Case cases[] = {
      {R"({"paths":["/a","/b"]})", true, ""},
      {R"({"paths":[]})", true, ""},
      {R"({})", false, "command queue: missing argument paths"},
      {R"({"Paths":["/a"]})", false, "command queue: missing argument paths"},
      {R"({"paths":"/a"})", false, "command queue: argument paths must be an array of strings"},
      {R"({"paths":["/a",1]})", false, "command queue: argument paths must be an array of strings"},
      {R"({"paths":null})", false, "command queue: argument paths must be an array of strings"},
  };
  for (const Case& c : cases) {
    auto got = text_list_arg("queue", json::parse(c.args), "paths");
    EXPECT_EQ(got.has_value(), c.ok) << c.args;
    if (!c.ok) {
      EXPECT_EQ(got.error(), c.error) << c.args;
    }
  }
  // The list comes back in the order given, unsorted.
  EXPECT_EQ(*text_list_arg("queue", json::parse(R"({"paths":["/b","/a"]})"), "paths"),
            (std::vector<std::string>{"/b", "/a"}));
}

// text_arg accepts only strings. number_arg accepts integers and floats, so 0 reads as 0.0, but
// not booleans or strings. Each error names the command and the key.
TEST(CommandArgsTest, TextAndNumberArguments) {
  json args = json::parse(R"({"output":"/out","minSavingPercent":0,"half":2.5,"flag":true})");
  EXPECT_EQ(*text_arg("run_batch", args, "output"), "/out");
  EXPECT_EQ(text_arg("run_batch", args, "half").error(), "command run_batch: argument half must be a string");
  EXPECT_EQ(text_arg("reveal", json::object(), "path").error(), "command reveal: missing argument path");
  EXPECT_EQ(*number_arg("run_batch", args, "minSavingPercent"), 0.0);  // an integer is a number
  EXPECT_EQ(*number_arg("run_batch", args, "half"), 2.5);
  EXPECT_EQ(number_arg("run_batch", args, "flag").error(), "command run_batch: argument flag must be a number");
  EXPECT_EQ(number_arg("run_batch", args, "output").error(), "command run_batch: argument output must be a number");
}

}  // namespace
}  // namespace corvane
