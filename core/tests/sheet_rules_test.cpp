// What the rules of a worksheet plan keep beyond the cell-by-cell decisions: how far the
// cells they keep reach, for the dimension, and the cell an empty column keeps so that
// LibreOffice still prints its first row's format.
#include "sheet/rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane {
namespace {

struct Cell {
  uint32_t column, row, style;
  std::optional<uint32_t> row_style = std::nullopt;
  bool invisible = false;
  bool bare = false;
  bool content = false;
};

// A scan that saw these cells (each also counted in its column's cell count).
WorksheetScan scan_of(const std::vector<Cell>& cells) {
  WorksheetScan scan;
  for (const Cell& c : cells) {
    ++scan.column_cells[c.column].cell_count;
    CellProbe probe;
    probe.column = c.column;
    probe.row = c.row;
    probe.style = c.style;
    probe.row_style = c.row_style;
    probe.invisible = c.invisible ? 1 : 0;
    probe.bare = c.bare;
    probe.content.has_content = c.content;
    record_cell_key(scan, probe);
    if (c.content) scan.content_extent.raise(c.row, c.column);
  }
  return scan;
}

WorksheetEditPlan trim(const UsedRangeMode& mode) {
  WorksheetEditPlan plan;
  plan.used_range = mode;
  plan.last_row = 20;
  plan.last_column = 2;
  plan.dimension = CellCorner{2, 20};
  return plan;
}

TEST(SheetRules, TheKeptCellsCornerReachesEveryCellTheRulesKeep) {
  const UsedRangeVisible visible{BlankStyles{0, 1}};
  const UsedRangeAggressive aggressive{{4}};  // style 4 shows on an empty cell (unlocked)
  struct Case {
    std::string name;
    UsedRangeMode mode;
    std::map<uint32_t, uint32_t> hoist;
    std::vector<Cell> cells;
    CellCorner expected;
  };
  const Case cases[] = {
      {"a hoisted column's style in a row formatted otherwise stays",
       visible,
       {{4, 5}},
       {{4, 30, 5}, {4, 300, 5, 7}, {4, 400, 5}},
       {4, 300}},
      {"a hoisted column's style elsewhere goes", visible, {{4, 5}}, {{4, 30, 5}, {4, 400, 5}}, {0, 0}},
      {"a locked cell in an unlocked row stays under the aggressive trim", aggressive, {}, {{6, 300, 0, 4}}, {6, 300}},
      {"an unlocked cell in an unlocked row goes", aggressive, {}, {{6, 300, 4, 4}}, {0, 0}},
      {"a blank cell goes under the visible trim", visible, {}, {{9, 50, 1}}, {0, 0}},
      {"a painted one stays", visible, {}, {{9, 50, 3}}, {9, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorksheetEditPlan plan = trim(c.mode);
    plan.column_hoist = c.hoist;
    const WorksheetScan scan = scan_of(c.cells);
    SheetRules rules(plan, scan);
    EXPECT_EQ(rules.kept_cells_corner(), c.expected);
    for (const Cell& cell : c.cells) {
      const bool kept = !rules.drop_cell(cell.column, cell.row, cell.style, cell.row_style, CellContent{});
      if (kept) {
        EXPECT_TRUE(cell.column <= c.expected.column && cell.row <= c.expected.row) << cell.row;
      }
    }
  }
  // Without a used range nothing is trimmed, and the dimension is not rebuilt.
  const WorksheetScan scan = scan_of({{6, 300, 0, 4}});
  WorksheetEditPlan none;
  EXPECT_EQ(SheetRules(none, scan).kept_cells_corner(), (CellCorner{0, 0}));
}

TEST(SheetRules, AnEmptyColumnKeepsTheCellThatLetsItsFirstRowPrint) {
  const UsedRangeMode visible = UsedRangeVisible{BlankStyles{0, 1}};
  WorksheetEditPlan plan = trim(visible);
  // F: a painted cell in row 1 and blank ones below it (the first not bare is F5).
  // G: the same with content in row 9. H: no painted cell in row 1.
  const WorksheetScan scan = scan_of({{6, 1, 3},
                                      {6, 3, 0, std::nullopt, true, true},
                                      {6, 5, 1, std::nullopt, true},
                                      {6, 7, 1, std::nullopt, true},
                                      {7, 1, 3},
                                      {7, 5, 1, std::nullopt, true},
                                      {7, 9, 0, std::nullopt, false, false, true},
                                      {8, 1, 1, std::nullopt, true},
                                      {8, 5, 1, std::nullopt, true}});
  SheetRules rules(plan, scan);
  EXPECT_EQ(rules.first_row_kept_by(6), 5u);
  EXPECT_EQ(rules.first_row_kept_by(7), std::nullopt);
  EXPECT_EQ(rules.first_row_kept_by(8), std::nullopt);
  EXPECT_FALSE(rules.drop_cell(6, 5, 1, std::nullopt, CellContent{}));
  EXPECT_TRUE(rules.drop_cell(6, 7, 1, std::nullopt, CellContent{}));
  EXPECT_TRUE(rules.drop_cell(7, 5, 1, std::nullopt, CellContent{}));
  EXPECT_EQ(rules.kept_cells_corner(), (CellCorner{7, 5}));  // G1 stays too
  // Only a trim keeps it.
  WorksheetEditPlan strings;
  strings.drop_empty_strings = true;
  EXPECT_EQ(SheetRules(strings, scan).first_row_kept_by(6), std::nullopt);
}

}  // namespace
}  // namespace corvane
