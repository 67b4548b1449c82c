#include <gtest/gtest.h>

#include "reductions/registry.h"

namespace corvane {
namespace {

struct Expected {
  const char* slug;
  Safety safety;
  bool needs_scan;
  const char* describe;
};

const Expected kTable[] = {
    {"calc-chain", Safety::Lossless, false, "Remove the formula calculation cache (Excel rebuilds it)"},
    {"conditional-formats", Safety::Lossless, true,
     "Merge fragmented conditional formatting rules back into one rule per range (Excel splits them on every "
     "row edit and never rejoins them)"},
    {"used-range", Safety::VisiblyLossless, true,
     "Shrink the used range (drops empty cells past the data that show nothing their row or column would not "
     "show)"},
    {"shapes", Safety::VisiblyLossless, false,
     "Remove empty invisible shapes (left alone in workbooks with macros, which can reach a shape by name)"},
    {"defined-names", Safety::Destructive, false,
     "Remove defined names whose target was deleted (formulas using them change from #REF! to #NAME?)"},
    {"empty-strings", Safety::VisiblyLossless, true,
     "Remove cells holding only an empty string (Excel drops them on save; until then ISBLANK and COUNTA count "
     "them)"},
    {"external-links", Safety::Destructive, false,
     "Empty cached values copied from linked workbooks (formulas show #REF! on recalculation until the source is "
     "reachable)"},
    {"used-range-aggressive", Safety::Recoverable, true,
     "Drop every empty cell past the data, painted or not (a fill or border on empty rows goes; one repaint puts "
     "it back)"},
    {"pivot-cache-records", Safety::RequiresRefresh, false,
     "Drop pivot table source copies that Excel can rebuild from this workbook (refreshes on open)"},
    {"data-model", Safety::Destructive, false, "Remove the Power Pivot data model (queries must be re-run to restore it)"},
};

TEST(Registry, CatalogueListsTheTenInIdOrder) {
  auto catalogue = reduction_catalogue();
  ASSERT_EQ(catalogue.size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    const auto& e = catalogue[i];
    EXPECT_EQ(static_cast<size_t>(e.id), i);
    EXPECT_EQ(e.slug, kTable[i].slug);
    EXPECT_EQ(e.describe, kTable[i].describe);
    EXPECT_EQ(e.safety, kTable[i].safety);
    EXPECT_TRUE(e.default_on);
    EXPECT_EQ(reduction_needs_sheet_scan(e.id), kTable[i].needs_scan) << e.slug;
  }
}

TEST(Registry, SafetyNames) {
  EXPECT_EQ(safety_name(Safety::Lossless), "lossless");
  EXPECT_EQ(safety_name(Safety::VisiblyLossless), "visibly_lossless");
  EXPECT_EQ(safety_name(Safety::Recoverable), "recoverable");
  EXPECT_EQ(safety_name(Safety::RequiresRefresh), "requires_refresh");
  EXPECT_EQ(safety_name(Safety::Destructive), "destructive");
}

TEST(Registry, ParseAcceptsExactlyTheTenIdTexts) {
  for (size_t i = 0; i < 10; ++i) {
    auto id = parse_reduction_id(kTable[i].slug);
    ASSERT_TRUE(id) << kTable[i].slug;
    EXPECT_EQ(static_cast<size_t>(*id), i);
  }
  EXPECT_EQ(parse_reduction_id("used-range"), ReductionId::UsedRange);
  EXPECT_EQ(parse_reduction_id("used-range-aggressive"), ReductionId::UsedRangeAggressive);
  for (const char* bad : {"Calc-Chain", "CALC-CHAIN", "calc_chain", " calc-chain", "calc-chain ", "", "used-range-",
                          "used", "lossless", "all"})
    EXPECT_FALSE(parse_reduction_id(bad)) << '"' << bad << '"';
}

TEST(Registry, DefaultSelectionIsCalcChainAndEverythingUpToRecoverable) {
  ReductionSet expected{ReductionId::CalcChain,    ReductionId::ConditionalFormats, ReductionId::UsedRange,
                        ReductionId::Shapes,       ReductionId::EmptyStrings,       ReductionId::UsedRangeAggressive};
  EXPECT_EQ(default_reductions(), expected);
}

}  // namespace
}  // namespace corvane
