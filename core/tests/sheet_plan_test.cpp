/*
 * Tests merge_worksheet_plans, which folds one WorksheetEditPlan into another. The helpers build
 * plans that each carry one kind of edit: a used-range trim, a conditional-format merge, or
 * dropping empty strings. folded merges a list of such plans, in order, into an empty plan. The
 * tests check three things: that the used-range and conditional-format edits give the same result
 * in either order, a table of expected results for mixed plans, and how each field of the
 * receiving plan takes or keeps a value.
 */
#include "sheet/plan.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

// Sets both corners, so a test can see which one the merge keeps: dimension alone, or
// without_empty_strings once an empty-strings plan joins in.
WorksheetEditPlan used_range_plan(UsedRangeMode mode, uint32_t last_row, uint32_t last_column, CellCorner dimension,
                                  CellCorner without_empty_strings) {
  WorksheetEditPlan p;
  p.part_name = "xl/worksheets/sheet1.xml";
  p.used_range = std::move(mode);
  p.last_row = last_row;
  p.last_column = last_column;
  p.dimension = dimension;
  p.dimension_without_empty_strings = without_empty_strings;
  return p;
}

// The two rules have the same text and differ only in their range, A1 or A2, so merged_rules must
// keep both pairs.
WorksheetEditPlan cf_plan() {
  WorksheetEditPlan p;
  p.part_name = "xl/worksheets/sheet1.xml";
  ConditionalFormatMerge merge;
  merge.merged_blocks = {0, 1};
  merge.merged_rules = {{"<cfRule/>", "A1"}, {"<cfRule/>", "A2"}};
  p.cf_merge = merge;
  return p;
}

// Carries only the flag, with no used range, rows, columns or dimension, so every other field
// comes from the plan it is merged with.
WorksheetEditPlan empty_strings_plan() {
  WorksheetEditPlan p;
  p.part_name = "xl/worksheets/sheet1.xml";
  p.drop_empty_strings = true;
  return p;
}

// Blank styles 0 and 2; merged with an aggressive plan in either order, they end up inside
// kAggressiveOverVisible.
const UsedRangeMode kVisible = UsedRangeVisible{{0, 2}};
const UsedRangeMode kAggressive = UsedRangeAggressive{};
// The aggressive mode holding the blank styles of the visible plan merged into it.
const UsedRangeMode kAggressiveOverVisible = UsedRangeAggressive{{}, BlankStyles{0, 2}};

// Folds the plans into an empty one, in order, as the engine does.
WorksheetEditPlan folded(std::vector<WorksheetEditPlan> plans) {
  WorksheetEditPlan merged;
  merged.part_name = "xl/worksheets/sheet1.xml";
  for (auto& p : plans) merge_worksheet_plans(merged, std::move(p));
  return merged;
}

// Compares every field the merge sets except part_name, which folded gives the same value in both
// results.
void expect_same(const WorksheetEditPlan& a, const WorksheetEditPlan& b) {
  EXPECT_EQ(a.cf_merge.has_value(), b.cf_merge.has_value());
  if (a.cf_merge && b.cf_merge) {
    EXPECT_EQ(a.cf_merge->merged_blocks, b.cf_merge->merged_blocks);
    EXPECT_EQ(a.cf_merge->merged_rules, b.cf_merge->merged_rules);
  }
  EXPECT_EQ(a.used_range, b.used_range);
  EXPECT_EQ(a.last_row, b.last_row);
  EXPECT_EQ(a.last_column, b.last_column);
  EXPECT_EQ(a.column_hoist, b.column_hoist);
  EXPECT_EQ(a.dimension, b.dimension);
  EXPECT_EQ(a.dimension_without_empty_strings, b.dimension_without_empty_strings);
  EXPECT_EQ(a.drop_empty_strings, b.drop_empty_strings);
}

// The used-range fields and the cf_merge must not depend on which plan comes first.
TEST(MergeWorksheetPlans, UsedRangeAndConditionalFormatsInEitherOrder) {
  auto a = folded({cf_plan(), used_range_plan(kVisible, 20, 5, {5, 30}, {5, 25})});
  auto b = folded({used_range_plan(kVisible, 20, 5, {5, 30}, {5, 25}), cf_plan()});
  expect_same(a, b);
  ASSERT_TRUE(a.cf_merge);
  EXPECT_EQ(a.cf_merge->merged_blocks, (std::set<uint64_t>{0, 1}));
  EXPECT_EQ(a.last_row, 20u);
  EXPECT_EQ(a.dimension, (CellCorner{5, 30}));
}

// Example: in "visible then aggressive", the mode becomes aggressive holding blank styles {0, 2},
// and the dimension stays {9, 40}, the first plan's. Add an empty-strings plan in either order and
// the dimension becomes the without-empty-strings corner {9, 35}.
TEST(MergeWorksheetPlans, TheRules) {
  struct Case {
    const char* what;
    std::vector<WorksheetEditPlan> plans;
    std::optional<UsedRangeMode> used_range;
    std::optional<uint32_t> last_row, last_column;
    std::optional<CellCorner> dimension;
    bool drop_empty_strings;
  } cases[] = {
      {"visible then aggressive",
       {used_range_plan(kVisible, 20, 5, {9, 40}, {9, 35}), used_range_plan(kAggressive, 20, 5, {5, 20}, {5, 20})},
       kAggressiveOverVisible,
       20u,
       5u,
       CellCorner{9, 40},
       false},
      {"aggressive then visible",
       {used_range_plan(kAggressive, 20, 5, {5, 20}, {5, 20}), used_range_plan(kVisible, 30, 3, {9, 40}, {9, 35})},
       kAggressiveOverVisible,
       30u,
       5u,
       CellCorner{5, 20},
       false},
      {"aggressive alone",
       {used_range_plan(kAggressive, 20, 5, {5, 20}, {5, 20})},
       kAggressive,
       20u,
       5u,
       CellCorner{5, 20},
       false},
      {"used range and empty strings",
       {used_range_plan(kVisible, 20, 5, {9, 40}, {9, 35}), empty_strings_plan()},
       kVisible,
       20u,
       5u,
       CellCorner{9, 35},
       true},
      {"empty strings and used range",
       {empty_strings_plan(), used_range_plan(kVisible, 20, 5, {9, 40}, {9, 35})},
       kVisible,
       20u,
       5u,
       CellCorner{9, 35},
       true},
      {"used range alone",
       {used_range_plan(kVisible, 20, 5, {9, 40}, {9, 35})},
       kVisible,
       20u,
       5u,
       CellCorner{9, 40},
       false},
      {"empty strings and conditional formats",
       {empty_strings_plan(), cf_plan()},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       true},
  };
  // Each case's plans are moved out as they are folded, so the table can be run only once.
  for (auto& c : cases) {
    auto merged = folded(std::move(c.plans));
    EXPECT_EQ(merged.used_range, c.used_range) << c.what;
    EXPECT_EQ(merged.last_row, c.last_row) << c.what;
    EXPECT_EQ(merged.last_column, c.last_column) << c.what;
    EXPECT_EQ(merged.dimension, c.dimension) << c.what;
    EXPECT_EQ(merged.drop_empty_strings, c.drop_empty_strings) << c.what;
  }
}

TEST(MergeWorksheetPlans, FieldByField) {
  WorksheetEditPlan into;
  into.part_name = "xl/worksheets/Sheet1.xml";
  into.column_hoist = {{2, 4}, {3, 5}};
  into.used_range = UsedRangeVisible{{0}};
  WorksheetEditPlan other;
  other.part_name = "other";
  other.column_hoist = {{3, 9}, {7, 1}};
  other.last_row = 12;
  other.used_range = UsedRangeVisible{{0, 1, 2}};
  other.cf_merge = ConditionalFormatMerge{};
  // Column 3 is in both hoists; other's style 9 replaces into's 5, and keys found on only one side
  // are kept.
  merge_worksheet_plans(into, std::move(other));
  EXPECT_EQ(into.column_hoist, (std::map<uint32_t, uint32_t>{{2, 4}, {3, 9}, {7, 1}}));  // other's style wins
  EXPECT_EQ(into.last_row, 12u);
  // Neither plan set last_column, so the merge leaves it empty rather than filling in a default.
  EXPECT_EQ(into.last_column, std::nullopt);
  EXPECT_EQ(into.used_range, (std::optional<UsedRangeMode>(UsedRangeVisible{{0}})));  // into keeps its copy
  EXPECT_TRUE(into.cf_merge);
  // The receiving plan keeps its own part name; other's "other" is ignored.
  EXPECT_EQ(into.part_name, "xl/worksheets/Sheet1.xml");
  EXPECT_EQ(into.dimension, std::nullopt);

  // The first conditional-formatting merge stays.
  WorksheetEditPlan second = cf_plan();
  // into already holds the empty cf_merge taken from other, so cf_plan's blocks {0, 1} are not
  // adopted and merged_blocks stays empty.
  merge_worksheet_plans(into, std::move(second));
  EXPECT_TRUE(into.cf_merge->merged_blocks.empty());
}

}  // namespace
}  // namespace corvane
