/*
 * Tests for the used-range planner. For each worksheet scan, the planner decides whether trailing
 * rows or columns, or cells that show nothing, justify an edit, and what that edit writes: the
 * last row and column, the dimension with and without empty strings, and column styles hoisted
 * into column definitions. Scans are built by hand with sheet() and single fields, so each case
 * controls exactly what the planner sees. plans() unwraps the WorksheetEdit values returned by
 * plan_used_range, and plan_one expects at most one. The entry points that read a context differ:
 * Visible needs blank styles, and Aggressive takes its kept formats from the styles part.
 */
#include "reductions/used_range.h"

#include <gtest/gtest.h>

#include "support/plan_inputs.h"
#include "support/sheet_support.h"

namespace corvane {
namespace {

using test::PlanInputs;

// Aggressive with no kept formats; assertions compare it with the plan's mode by equality.
const UsedRangeMode kAggressive = UsedRangeAggressive{};
// Visible whose only blank style is index 0.
const UsedRangeMode kVisible = UsedRangeVisible{{0}};

// A sheet whose content ends at (content_row, content_column) and whose cells are
// written to (written_row, written_column).
WorksheetScan sheet(uint32_t content_row, uint32_t content_column, uint32_t written_row, uint32_t written_column) {
  WorksheetScan s;
  // Extents are {row, column}, but the CellCorner in a plan's dimension lists the column first:
  // content at row 10, column 2 appears as CellCorner{2, 10}.
  s.content_extent = {content_row, content_column};
  s.written_extent = {written_row, written_column};
  return s;
}

std::vector<WorksheetEditPlan> plans(const SheetScans& scans, const UsedRangeMode& mode) {
  std::vector<WorksheetEditPlan> out;
  // std::get throws unless every edit is a WorksheetEdit, so any other kind of edit fails the
  // test.
  for (Edit& e : plan_used_range(scans, mode)) out.push_back(std::move(*std::get<WorksheetEdit>(e).plan));
  return out;
}

std::optional<WorksheetEditPlan> plan_one(const WorksheetScan& scan, const UsedRangeMode& mode) {
  // A single sheet under the part name that the assertions check.
  auto all = plans({{"xl/worksheets/sheet1.xml", scan}}, mode);
  if (all.empty()) return std::nullopt;
  EXPECT_EQ(all.size(), 1u);
  return all.front();
}

TEST(UsedRange, WhenASheetHasRoomToShrink) {
  struct Case {
    const char* name;
    WorksheetScan scan;
    bool planned;
    // An unset value means that axis is not trimmed.
    std::optional<uint32_t> last_row, last_column;
  };
  // Content and written cells end at the same corner, so only the contentless cell, located by
  // bare_extent, can justify a plan.
  WorksheetScan contentless = sheet(10, 5, 10, 5);
  contentless.contentless_cells = 1;
  contentless.bare_extent = {4, 5};
  WorksheetScan painted = contentless;
  painted.bare_extent = {};  // its only contentless cell shows something
  WorksheetScan bare_referenced = contentless;
  // The bare cell now lies inside referenced ranges that reach row 4, column 5.
  bare_referenced.referenced_extent = {4, 5};
  WorksheetScan bare_right = bare_referenced;
  // The referenced ranges stop at column 4, so the bare cell in column 5 falls outside them.
  bare_right.referenced_extent = {9, 4};
  WorksheetScan by_reference = sheet(100, 2, 200, 2);
  // References reach row 190, past the content's 100 rows, so only 10 of the 200 written rows are
  // excess, below the 16 needed.
  by_reference.referenced_extent = {190, 1};
  WorksheetScan by_dimension = sheet(10, 2, 10, 2);
  // The dimension claims row 50 while cells end at row 10, so 40 rows count as excess.
  by_dimension.dimension_extent = {50, 2};
  WorksheetScan tables = sheet(1, 1, 500, 500);
  tables.has_table_parts = true;
  WorksheetScan implied = sheet(1, 1, 500, 500);
  implied.implied_positions = 2;
  WorksheetScan unordered = sheet(1, 1, 500, 500);
  unordered.unordered_positions = 1;
  // The rows show the thresholds: 16 excess rows or 4 excess columns lead to a plan, and 15 or 3
  // do not. A plan justified only by bare cells leaves both last_row and last_column unset. Table
  // parts of unknown size, implied positions and out-of-order rows or cells each block planning.
  const Case cases[] = {
      {"15 excess rows are not enough", sheet(100, 3, 115, 3), false, {}, {}},
      {"16 excess rows", sheet(100, 3, 116, 3), true, 100u, {}},
      {"3 excess columns are not enough", sheet(5, 3, 5, 6), false, {}, {}},
      {"4 excess columns", sheet(5, 3, 5, 7), true, {}, 3u},
      {"content beyond the written corner", sheet(50, 9, 10, 2), false, {}, {}},
      {"corners coincide but a bare cell lies outside the referenced ranges", contentless, true, {}, {}},
      {"corners coincide and the contentless cells all show something", painted, false, {}, {}},
      {"corners coincide and the bare cells lie in the referenced ranges", bare_referenced, false, {}, {}},
      {"corners coincide and a bare cell lies right of the referenced ranges", bare_right, true, {}, {}},
      {"referenced ranges count as content", by_reference, false, {}, {}},
      {"the dimension counts as written", by_dimension, true, 10u, {}},
      {"tables whose size was not read", tables, false, {}, {}},
      {"positions only implied", implied, false, {}, {}},
      {"rows or cells out of order", unordered, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = plan_one(c.scan, kAggressive);
    ASSERT_EQ(plan.has_value(), c.planned);
    if (!plan) continue;
    EXPECT_EQ(plan->last_row, c.last_row);
    EXPECT_EQ(plan->last_column, c.last_column);
    EXPECT_EQ(plan->used_range, kAggressive);
    EXPECT_EQ(plan->part_name, "xl/worksheets/sheet1.xml");
    // No plan from these scans merges conditional formats or drops empty strings, and each carries
    // both dimensions.
    EXPECT_FALSE(plan->cf_merge);
    EXPECT_FALSE(plan->drop_empty_strings);
    EXPECT_TRUE(plan->dimension && plan->dimension_without_empty_strings);
  }
}

// Only Visible carries blank styles, which let a merged empty-strings plan drop the empty
// strings whose style differs from their row's or column's by a format showing nothing.
TEST(UsedRange, VisibleLendsItsBlankStylesToEmptyStrings) {
  struct Case {
    uint64_t empty_strings, bare_empty_strings;
    bool visible, aggressive;
  } cases[] = {{2, 1, true, false}, {2, 2, false, false}, {0, 0, false, false}};
  for (const Case& c : cases) {
    WorksheetScan s = sheet(10, 5, 10, 5);
    s.contentless_cells = c.empty_strings;
    s.empty_string_cells = c.empty_strings;
    s.bare_empty_string_cells = c.bare_empty_strings;
    EXPECT_EQ(plan_one(s, kVisible).has_value(), c.visible) << c.empty_strings << " " << c.bare_empty_strings;
    EXPECT_EQ(plan_one(s, kAggressive).has_value(), c.aggressive) << c.empty_strings << " " << c.bare_empty_strings;
  }
}

TEST(UsedRange, ACornerThatIsNotTrimmedKeepsItsWrittenExtent) {
  WorksheetScan s = sheet(10, 5, 10, 5);
  s.contentless_cells = 1;
  // The bare cell sits at the content corner itself, so nothing is trimmed, and the dimension
  // keeps the written extent {12, 6}, read back as CellCorner{6, 12}.
  s.bare_extent = {10, 5};
  s.dimension_extent = {12, 6};
  auto plan = plan_one(s, kAggressive);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->dimension, (CellCorner{6, 12}));
}

TEST(UsedRange, VisibleDeclinesWithoutBlankStylesAggressiveStillPlans) {
  PlanInputs in;
  // 99 excess rows, far past the 16 needed, so only the blank styles decide for Visible.
  in.sheet_scans["xl/worksheets/sheet1.xml"] = sheet(1, 1, 100, 1);
  EXPECT_TRUE(plan_used_range_visible(in.context()).empty());
  EXPECT_EQ(plan_used_range_aggressive(in.context()).size(), 1u);
  in.blank_styles = {0, 3};
  auto edits = plan_used_range_visible(in.context());
  ASSERT_EQ(edits.size(), 1u);
  // The blank styles {0, 3} from the context are carried into the plan's mode.
  EXPECT_EQ(std::get<WorksheetEdit>(edits[0]).plan->used_range, (UsedRangeMode{UsedRangeVisible{{0, 3}}}));
}

// The aggressive trim carries the formats whose protection or alignment shows on an
// empty cell, read from the styles part; cells it keeps for them stay in the dimension.
TEST(UsedRange, AggressiveCarriesTheFormatsItKeeps) {
  PlanInputs in;
  WorksheetScan s = sheet(10, 2, 900, 9);
  ColumnCells unlocked;  // column 5: an unlocked cell at row 300, a plain one at row 800
  unlocked.cell_count = 2;
  // by_style maps a style index to {cell count, last row}.
  unlocked.by_style = {{1, {1, 300}}, {0, {1, 800}}};
  s.column_cells[5] = unlocked;
  ColumnCells in_unlocked_column;  // column 7, declared unlocked: a plain cell at row 500
  in_unlocked_column.cell_count = 2;
  in_unlocked_column.by_style = {{0, {1, 500}}, {1, {1, 850}}};
  s.column_cells[7] = in_unlocked_column;
  // Column 7's own definition carries style 1, the unlocked format.
  s.column_styles[7] = 1;
  in.sheet_scans["xl/worksheets/sheet1.xml"] = s;
  // cellXfs index 0 is plain, 1 is unlocked and 2 centres across the selection, the two kinds of
  // format that show on an empty cell.
  in.keep("xl/styles.xml",
          "<styleSheet><fills><fill/></fills><borders><border/></borders><cellStyleXfs><xf/></cellStyleXfs>"
          "<cellXfs><xf/><xf><protection locked=\"0\"/></xf><xf><alignment horizontal=\"centerContinuous\"/></xf>"
          "</cellXfs></styleSheet>");
  auto edits = plan_used_range_aggressive(in.context());
  ASSERT_EQ(edits.size(), 1u);
  const WorksheetEditPlan& plan = *std::get<WorksheetEdit>(edits[0]).plan;
  // The kept formats are the indices the styles part marks as showing: 1 for protection and 2 for
  // alignment.
  EXPECT_EQ(plan.used_range, (UsedRangeMode{UsedRangeAggressive{{1, 2}}}));
  EXPECT_EQ(plan.last_row, 10u);
  // Rows still trim to content row 10, but cells kept for these formats count toward the
  // dimension, which reaches column 7 and row 500 rather than the content corner {2, 10}.
  EXPECT_EQ(plan.dimension, (CellCorner{7, 500}));

  // The same scans with no styles part: no formats are kept, the mode is plain Aggressive and the
  // dimension falls back to the content.
  PlanInputs without_styles;
  without_styles.sheet_scans = in.sheet_scans;
  auto bare = plan_used_range_aggressive(without_styles.context());
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(std::get<WorksheetEdit>(bare[0]).plan->used_range, kAggressive);
  EXPECT_EQ(std::get<WorksheetEdit>(bare[0]).plan->dimension, (CellCorner{2, 10}));
}

TEST(UsedRange, PlansSheetsInPartNameOrder) {
  // Given out of order, and sheet3 has no excess, so exactly two plans come back, sorted by part
  // name.
  SheetScans scans{{"xl/worksheets/sheet2.xml", sheet(1, 1, 100, 1)},
                   {"xl/worksheets/sheet1.xml", sheet(1, 1, 100, 1)},
                   {"xl/worksheets/sheet3.xml", sheet(1, 1, 1, 1)}};
  auto all = plans(scans, kAggressive);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].part_name, "xl/worksheets/sheet1.xml");
  EXPECT_EQ(all[1].part_name, "xl/worksheets/sheet2.xml");
}

// The column definitions of a sheet that declares its default column width.
const HoistableColumns kDeclaredWidth =
    test::hoistable_columns(test::worksheet_xml("<sheetFormatPr defaultColWidth=\"10\"/><sheetData/>"));

// cell_count defaults to 1'048'576, the full row count, so a column built with the default has a
// cell in every row.
ColumnCells full_column(std::map<uint32_t, StyleCells> by_style, uint64_t cell_count = 1'048'576) {
  ColumnCells c;
  c.cell_count = cell_count;
  c.by_style = std::move(by_style);
  return c;
}

TEST(UsedRange, HoistsTheCommonStyleOfAColumnWithACellInEveryRow) {
  struct Case {
    const char* name;
    ColumnCells cells;
    std::map<uint32_t, uint32_t> column_styles;
    std::map<uint32_t, uint32_t> hoist;
  };
  // A hoist needs a cell in every row. The style with the most cells wins, so style 5 with
  // 1'000'000 cells beats style 0 with 48'576. A tie goes to the lower index, and UINT32_MAX marks
  // a style that is not a number and never wins. Nothing is hoisted when the column definition
  // already carries the winner, but a different declared style is replaced.
  const Case cases[] = {
      {"most frequent style", full_column({{0, {48'576, 5}}, {5, {1'000'000, 1'048'576}}}), {}, {{2, 5}}},
      {"already declared by the column definition", full_column({{0, {48'576, 5}}, {5, {1'000'000, 9}}}), {{2, 5}}, {}},
      {"declared with another style", full_column({{5, {10, 9}}}), {{2, 7}}, {{2, 5}}},
      {"equal counts: the lower index", full_column({{9, {500, 9}}, {4, {500, 9}}}), {}, {{2, 4}}},
      {"one row short", full_column({{5, {1'000'000, 9}}}, 1'048'575), {}, {}},
      {"cells whose style is not a number never win", full_column({{UINT32_MAX, {900, 9}}, {6, {1, 1}}}), {}, {{2, 6}}},
      {"only unreadable styles", full_column({{UINT32_MAX, {900, 9}}}), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorksheetScan s = sheet(1, 1, 1'048'576, 2);
    s.column_cells[2] = c.cells;
    s.column_styles = c.column_styles;
    s.hoistable_columns = kDeclaredWidth;
    auto plan = plan_one(s, kAggressive);
    ASSERT_TRUE(plan);
    // column_hoist maps a column index to the style written into its definition.
    EXPECT_EQ(plan->column_hoist, c.hoist);
  }
}

// A hoisted column must show at the width it showed: one that a `col` defines keeps that
// width; any other takes the sheet's declared default width, and without one (the width
// then follows baseColWidth and the default font's digit width) it is not hoisted and
// keeps its cells.
TEST(UsedRange, HoistsOnlyIntoColumnsThatKeepTheirWidth) {
  struct Case {
    const char* before_sheet_data;
    // A col covering column 2, or a usable defaultColWidth, allows the hoist even without a width
    // on the col. A col for other columns plus baseColWidth does not. A zero or exponent-form
    // defaultColWidth stops it, as do a duplicated sheetFormatPr, a sheetFormatPr after cols, or a
    // second cols element. A col inside extLst is ignored.
    bool hoisted;
  } cases[] = {
      {"<sheetFormatPr defaultColWidth=\"20\"/>", true},
      {"<sheetFormatPr baseColWidth=\"20\" defaultColWidth=\"12.5\"/>", true},
      {"<sheetFormatPr defaultColWidth=\"20\"/><cols><col min=\"1\" max=\"1\" width=\"3\"/></cols>", true},
      {"<sheetFormatPr baseColWidth=\"20\"/><cols><col min=\"2\" max=\"4\" width=\"3\"/></cols>", true},
      {"<cols><col min=\"1\" max=\"9\"/></cols>", true},
      {"", false},
      {"<sheetFormatPr defaultRowHeight=\"15\"/>", false},
      {"<sheetFormatPr baseColWidth=\"20\"/>", false},
      {"<sheetFormatPr baseColWidth=\"20\"/><cols><col min=\"3\" max=\"4\" width=\"3\"/></cols>", false},
      {"<sheetFormatPr defaultColWidth=\"0\"/>", false},
      {"<sheetFormatPr defaultColWidth=\"1e1\"/>", false},
      {"<sheetFormatPr defaultColWidth=\"20\"/><sheetFormatPr defaultColWidth=\"30\"/>", false},
      {"<cols><col min=\"1\" max=\"1\"/></cols><sheetFormatPr defaultColWidth=\"20\"/>", false},
      {"<sheetFormatPr defaultColWidth=\"20\"/><cols><col min=\"2\" max=\"2\"/></cols><cols/>", false},
      {"<sheetFormatPr defaultColWidth=\"20\"/><extLst><col min=\"2\" max=\"2\"/></extLst>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before_sheet_data);
    WorksheetScan s = sheet(1, 1, 1'048'576, 2);
    s.column_cells[2] = full_column({{5, {1'000'000, 1'048'576}}});
    s.hoistable_columns =
        test::hoistable_columns(test::worksheet_xml(std::string(c.before_sheet_data) + "<sheetData/>"));
    // Both modes must agree on the hoist.
    for (const UsedRangeMode& mode : {kVisible, kAggressive}) {
      auto plan = plan_one(s, mode);
      ASSERT_TRUE(plan);
      using Hoist = std::map<uint32_t, uint32_t>;
      EXPECT_EQ(plan->column_hoist, (c.hoisted ? Hoist{{2, 5}} : Hoist{}));
    }
  }
  // A cols element after the sheet data is not where the hoist writes: nothing is hoisted.
  WorksheetScan late = sheet(1, 1, 1'048'576, 2);
  late.column_cells[2] = full_column({{5, {1'000'000, 1'048'576}}});
  late.hoistable_columns = test::hoistable_columns(test::worksheet_xml(
      "<sheetFormatPr defaultColWidth=\"20\"/><sheetData/><cols><col min=\"2\" max=\"2\"/></cols>"));
  auto plan = plan_one(late, kAggressive);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->column_hoist.empty());
}

TEST(UsedRange, PlannedDimensionInBothModes) {
  // Content to row 10, column 2; written far beyond on both axes.
  WorksheetScan s = sheet(10, 2, 2000, 20);
  // Style 5 covers enough rows to be hoisted into column 4, which leaves the lone style-9 cell at
  // row 800.
  ColumnCells hoisted = full_column({{5, {1'048'000, 1'048'576}}, {9, {1, 800}}});
  s.column_cells[4] = hoisted;
  ColumnCells painted;
  painted.cell_count = 3;
  // Column 6 shows something up to row 300 and holds empty strings to row 1200, which count only
  // when empty strings are counted.
  painted.last_painted_row = 300;
  painted.last_empty_string_row = 1200;
  s.column_cells[6] = painted;
  ColumnCells strings_only;
  strings_only.cell_count = 1;
  // Column 9 holds only an empty string at row 40, so it widens the dimension only when empty
  // strings count.
  strings_only.last_empty_string_row = 40;
  s.column_cells[9] = strings_only;
  s.hoistable_columns = kDeclaredWidth;

  struct Case {
    const char* name;
    UsedRangeMode mode;
    bool count_empty_strings;
    CellCorner expected;
  };
  // With empty strings, the column comes from column 9 and the row from column 6's string at 1200,
  // giving {9, 1200}. Without them, it is column 6 and row 800 from the kept style-9 cell, giving
  // {6, 800}.
  const Case cases[] = {
      // Hoisted column 4 keeps its style-9 cell at row 800; column 6 its painted cell.
      {"visible", kVisible, false, {6, 800}},
      {"visible with empty strings", kVisible, true, {9, 1200}},
      {"aggressive ignores what the visible trim keeps", kAggressive, true, {2, 10}},
  };
  // The figures, including the hoist, are computed once and passed to planned_dimension for each
  // mode.
  UsedRangeFigures f = used_range_figures(s);
  ASSERT_EQ(f.hoist, (std::map<uint32_t, uint32_t>{{4, 5}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(planned_dimension(s, f, c.mode, c.count_empty_strings), c.expected);
  }
  auto plan = plan_one(s, kVisible);
  ASSERT_TRUE(plan);
  // The plan carries both answers, the dimension counting empty strings and the one without them.
  EXPECT_EQ(plan->dimension, (CellCorner{9, 1200}));
  EXPECT_EQ(plan->dimension_without_empty_strings, (CellCorner{6, 800}));
}

TEST(UsedRange, AFormattedRowBeyondTheCellsStaysInTheDimension) {
  WorksheetScan s = sheet(10, 2, 900, 2);
  // A row formatted down to 900 holds the dimension at row 900 in both modes, while last_row still
  // trims the cells to row 10.
  s.last_formatted_row = 900;
  for (const UsedRangeMode& mode : {kVisible, kAggressive}) {
    auto plan = plan_one(s, mode);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->last_row, 10u);
    EXPECT_EQ(plan->dimension, (CellCorner{2, 900}));
  }
}

}  // namespace
}  // namespace corvane
