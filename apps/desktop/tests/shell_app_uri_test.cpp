// The origin rule that guards both navigation and every bridge call.
#include <gtest/gtest.h>

#include <vector>

#include "app_uri.h"

namespace corvane {
namespace {

// An app URI is exactly scheme "corvane", host "app" and a path that starts with "/". Any
// userinfo, port, longer host, missing slash, or upper-case spelling of the scheme or host is
// refused.
TEST(AppUriTest, OnlyTheAppOriginIsThePage) {
  struct Case {
    const char* uri;
    bool app;
  };
  const std::vector<Case> cases = {
      {"corvane://app/index.html", true},
      {"corvane://app/", true},
      {"corvane://app/index.html?x#y", true},
      {"corvane://app", false},  // no path
      {"corvane://app.evil/index.html", false},
      {"corvane://app@evil/index.html", false},
      {"corvane://app:80/index.html", false},
      {"corvane://apps/index.html", false},
      {"corvane://other/index.html", false},
      {"CORVANE://APP/index.html", false},  // the engine writes both in lower case
      {"corvane:app/index.html", false},
      {"file:///corvane://app/", false},
      {"https://app/index.html", false},
      {"about:blank", false},
      {"", false},
  };
  // Streaming the URI names the failing case in the report.
  for (const Case& c : cases) EXPECT_EQ(is_app_uri(c.uri), c.app) << c.uri;
}

TEST(AppUriTest, AssetPathStopsAtQueryOrFragment) {
  EXPECT_EQ(asset_path_of("corvane://app/index.html"), "index.html");
  EXPECT_EQ(asset_path_of("corvane://app/main.js?v=2"), "main.js");
  EXPECT_EQ(asset_path_of("corvane://app/style.css#top"), "style.css");
  EXPECT_EQ(asset_path_of("corvane://app/"), "");
  EXPECT_EQ(asset_path_of("corvane://evil/main.js"), std::nullopt);
  EXPECT_EQ(app_uri("index.html"), "corvane://app/index.html");
}

}  // namespace
}  // namespace corvane
