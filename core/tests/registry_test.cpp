/*
 * Checks the reduction registry against the catalogue golden file kept with the desktop
 * application, entry by entry in id order. It also checks the safety names, the exact parsing of
 * id texts and the default selection. The golden JSON is read fresh in each test that needs it,
 * and a table indexed by id gives which reductions need a worksheet scan.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "reductions/registry.h"

namespace corvane {
namespace {

// The catalogue as the page receives it, kept once in the application's golden file; the
// registry is checked against it.
nlohmann::json golden_catalogue() {
  // The path is built from the source directory, so the checked-in file is read wherever the build
  // runs; parse throws if the text is not valid JSON.
  std::ifstream in(std::filesystem::path(CORVANE_SOURCE_DIR) / "apps/desktop/tests/golden/transforms.json");
  std::ostringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

// Whether each reduction, in id order, is planned from the worksheet scans.
constexpr bool kNeedsScan[] = {false, true, true, false, false, true, false, true, false, false};

// Each entry's id must equal its position, and its slug must match both the golden entry's slug
// and its id field.
TEST(Registry, CatalogueIsTheGoldenOneInIdOrder) {
  const nlohmann::json golden = golden_catalogue();
  ASSERT_EQ(golden.size(), 10u);
  auto catalogue = reduction_catalogue();
  ASSERT_EQ(catalogue.size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    const auto& e = catalogue[i];
    const nlohmann::json& g = golden[i];
    EXPECT_EQ(static_cast<size_t>(e.id), i);
    EXPECT_EQ(e.slug, g.at("slug").get<std::string>());
    EXPECT_EQ(e.slug, g.at("id").get<std::string>());
    EXPECT_EQ(e.describe, g.at("describe").get<std::string>());
    EXPECT_EQ(safety_name(e.safety), g.at("safety").get<std::string>());
    EXPECT_EQ(e.default_on, g.at("default_on").get<bool>());
    EXPECT_TRUE(e.default_on);
    EXPECT_EQ(reduction_needs_sheet_scan(e.id), kNeedsScan[i]) << e.slug;
  }
}

TEST(Registry, SafetyNames) {
  EXPECT_EQ(safety_name(Safety::Lossless), "lossless");
  EXPECT_EQ(safety_name(Safety::VisiblyLossless), "visibly_lossless");
  EXPECT_EQ(safety_name(Safety::Recoverable), "recoverable");
  EXPECT_EQ(safety_name(Safety::RequiresRefresh), "requires_refresh");
  EXPECT_EQ(safety_name(Safety::Destructive), "destructive");
}

// Parsing is exact: mixed or upper case, underscores, surrounding spaces, prefixes, a safety name
// and "all" are all rejected. Both used-range slugs parse to their own ids.
TEST(Registry, ParseAcceptsExactlyTheTenIdTexts) {
  const nlohmann::json golden = golden_catalogue();
  ASSERT_EQ(golden.size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    const std::string slug = golden[i].at("slug").get<std::string>();
    auto id = parse_reduction_id(slug);
    ASSERT_TRUE(id) << slug;
    EXPECT_EQ(static_cast<size_t>(*id), i);
  }
  EXPECT_EQ(parse_reduction_id("used-range"), ReductionId::UsedRange);
  EXPECT_EQ(parse_reduction_id("used-range-aggressive"), ReductionId::UsedRangeAggressive);
  for (const char* bad : {"Calc-Chain", "CALC-CHAIN", "calc_chain", " calc-chain", "calc-chain ", "", "used-range-",
                          "used", "lossless", "all"})
    EXPECT_FALSE(parse_reduction_id(bad)) << '"' << bad << '"';
}

// The default is these six of the ten; DefinedNames, ExternalLinks, PivotCacheRecords and
// DataModel are left out.
TEST(Registry, DefaultSelectionIsCalcChainAndEverythingUpToRecoverable) {
  ReductionSet expected{ReductionId::CalcChain, ReductionId::ConditionalFormats, ReductionId::UsedRange,
                        ReductionId::Shapes,    ReductionId::EmptyStrings,       ReductionId::UsedRangeAggressive};
  EXPECT_EQ(default_reductions(), expected);
}

}  // namespace
}  // namespace corvane
