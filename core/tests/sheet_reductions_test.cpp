// The worksheet reductions inside whole runs of the engine on sheets written the way a
// spreadsheet application writes them: which sheets they plan at all, a sheet whose rows
// repeat a number, and what the aggressive trim keeps on a protected form.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/planning.h"
#include "package/inspect.h"
#include "reductions/registry.h"
#include "sheet/scan.h"
#include "sheet/worksheet_xml.h"
#include "support/engine_support.h"
#include "support/metadata_fixtures.h"
#include "support/parallel_runners.h"
#include "support/reduction_workbooks.h"
#include "support/temp_dir.h"
#include "support/zip_check.h"
#include "zip/chunked_deflate.h"

namespace corvane {
namespace {

using test::Bench;
using test::PackageParts;
using test::text_of;

constexpr char kSheet[] = "xl/worksheets/sheet1.xml";

// A workbook of one sheet holding `rows` in its sheet data, with the given dimension and
// the elements `after` the sheet data.
PackageParts one_sheet(const std::string& dimension, const std::string& rows, const std::string& after = "") {
  return test::excel_workbook({"<dimension ref=\"" + dimension +
                               "\"/><sheetViews><sheetView workbookViewId=\"0\"/>"
                               "</sheetViews><sheetFormatPr defaultRowHeight=\"15\"/><sheetData>" +
                               rows + "</sheetData>" + after},
                              {"Name", "Amount"});
}

std::string data_rows(int last_row) {
  std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>";
  for (int r = 2; r <= last_row; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n + "\"><v>" +
            std::to_string(r * 3) + "</v></c></row>";
  }
  return rows;
}

// Styles, scans and planning of a workbook with every reduction selected.
Result<WorkbookPlan> stages_of(const PackageParts& parts) {
  test::TempDir dir;
  test::write_file(dir / "book.xlsx", parts.build());
  auto file = File::open_read(dir / "book.xlsx");
  if (!file) return fail(file.error());
  test::TestRun wb;
  wb.options.reductions = ReductionSet(all_reduction_ids().begin(), all_reduction_ids().end());
  TRY_ASSIGN(InspectedFile source, inspect_source_file(*file, PackageLimits{}, wb.ctx));
  return plan_workbook(source, PackageLimits{}, wb.ctx);
}

// A sheet that no reduction would change is planned by none: its scan shows nothing any of
// them drops, so it is copied like any other member, neither rewritten nor checked. A
// sheet with something to drop is planned by the reduction that drops it.
TEST(SheetReductions, ASheetNothingIsDroppedFromIsPlannedByNone) {
  // The data with one more cell in row 3.
  auto with_cell = [](const std::string& cell) {
    std::string rows = data_rows(10);
    return rows.replace(rows.find("</row><row r=\"4\""), 6, cell + "</row>");
  };
  const std::string merged = "<mergeCells count=\"1\"><mergeCell ref=\"B3:C3\"/></mergeCells>";
  struct Case {
    const char* what;
    PackageParts parts;
    std::vector<ReductionId> planners;  // the reductions that touch the sheet
  };
  const Case cases[] = {
      {"values only", one_sheet("A1:B10", data_rows(10)), {}},
      {"a yellow empty cell inside the data", one_sheet("A1:C10", with_cell("<c r=\"C3\" s=\"2\"/>")), {}},
      {"an empty plain cell inside a merged range", one_sheet("A1:C10", with_cell("<c r=\"C3\"/>"), merged), {}},
      {"the same cell outside any range",
       one_sheet("A1:C10", with_cell("<c r=\"C3\"/>")),
       {ReductionId::UsedRange, ReductionId::UsedRangeAggressive}},
      {"an empty string",
       one_sheet("A1:C10", with_cell("<c r=\"C3\" t=\"inlineStr\"><is><t></t></is></c>")),
       {ReductionId::EmptyStrings}},
      // Bold shows nothing on an empty cell: with the blank styles of used-range it goes.
      {"an empty string in bold",
       one_sheet("A1:C10", with_cell("<c r=\"C3\" s=\"1\" t=\"str\"><v></v></c>")),
       {ReductionId::UsedRange, ReductionId::EmptyStrings}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto stages = stages_of(c.parts);
    ASSERT_TRUE(stages) << stages.error().display();
    ASSERT_EQ(stages->scans.size(), 1u);
    EXPECT_EQ(stages->edits.worksheet_plans.contains(kSheet), !c.planners.empty());
    auto touched = stages->touched_parts.find(kSheet);
    std::vector<ReductionId> planners;
    if (touched != stages->touched_parts.end()) planners.assign(touched->second.begin(), touched->second.end());
    EXPECT_EQ(planners, c.planners);
  }
}

// A sheet whose column figures pass what the scan may hold is still reduced, and checked,
// in a run of the engine: with used-range, or with every reduction, its copy is byte for
// byte the one it gets within the bound (the column figures serve only a hoist it does
// not have); with used-range-aggressive alone it differs only in a larger dimension.
TEST(SheetReductions, ASheetPastTheScansBoundIsReducedAsWithinIt) {
  std::string row = "<row r=\"30\">";
  for (uint32_t c = 1; c <= 300; ++c)
    row += "<c r=\"" + column_letters(c) + "30\" s=\"" + (c == 5 ? "2" : "0") + "\"/>";
  row += "</row>";
  const std::string bytes = one_sheet("A1:KN30", data_rows(10) + row).build();
  PackageLimits small;
  small.max_metadata_part_bytes = 16384;  // more than each retained part, less than the sheet's columns
  ASSERT_LT(small.max_metadata_part_bytes, 300 * kHeldColumnBytes);
  auto run = [&](const ReductionSet& selection, const PackageLimits& limits) {
    Bench b;
    b.options.reductions = selection;
    b.options.limits = limits;
    b.options.min_saving_fraction = 0;
    const WorkbookResult r = b.run(b.source(bytes));
    EXPECT_TRUE(r.outcome.shrunk()) << text_of(r.outcome);
    return test::archive_members(test::read_file(b.out / "book.xlsx"));
  };
  const ReductionSet visible{ReductionId::UsedRange};
  EXPECT_EQ(run(visible, small), run(visible, PackageLimits{}));
  // With every reduction the merged plan writes the Visible plan's dimension.
  const ReductionSet all(all_reduction_ids().begin(), all_reduction_ids().end());
  EXPECT_EQ(run(all, small), run(all, PackageLimits{}));
  const ReductionSet aggressive{ReductionId::UsedRangeAggressive};
  auto within = run(aggressive, PackageLimits{});
  auto past = run(aggressive, small);
  ASSERT_EQ(past.size(), within.size());
  auto without_dimension = [](std::string xml) {
    const size_t at = xml.find("<dimension ");
    return at == std::string::npos ? xml : xml.erase(at, xml.find("/>", at) + 2 - at);
  };
  for (size_t i = 0; i < within.size(); ++i) {
    const auto& [name, body] = within[i];
    SCOPED_TRACE(name);
    ASSERT_EQ(past[i].first, name);
    if (name != kSheet) {
      EXPECT_EQ(past[i].second, body);
      continue;
    }
    EXPECT_EQ(without_dimension(past[i].second), without_dimension(body));
    EXPECT_NE(body.find("<dimension ref=\"A1:B10\"/>"), std::string::npos);
    // Past the bound every contentless cell stands in the dimension.
    EXPECT_NE(past[i].second.find("<dimension ref=\"A1:KN30\"/>"), std::string::npos);
  }
}

// A sheet of many deflate chunks rewritten by a reduction: on a pool the copy is the one
// made on the workbook's own thread, and it passes the streamed check all the same.
TEST(SheetReductions, ALargeRewrittenSheetOnAPoolIsTheSameCopy) {
  const std::string bytes = one_sheet("A1:Z300000", data_rows(100000)).build();
  auto run = [&](std::shared_ptr<ParallelRunner> pool) {
    Bench b;
    b.options.reductions = ReductionSet{ReductionId::UsedRange};
    b.options.min_saving_fraction = 0;
    b.options.pool = std::move(pool);
    const WorkbookResult r = b.run(b.source(bytes));
    EXPECT_TRUE(r.outcome.shrunk()) << text_of(r.outcome);
    EXPECT_FALSE(r.savings.empty());
    return test::read_file(b.out / "book.xlsx");
  };
  auto pool = std::make_shared<test::ThreadPool>(8);
  const std::string alone = run(nullptr);
  EXPECT_TRUE(run(pool) == alone);
  EXPECT_GT(pool->submitted, 0u);
  const auto members = test::archive_members(alone);
  bool found = false;
  for (const auto& [name, body] : members) {
    if (name != kSheet) continue;
    found = true;
    EXPECT_GT(body.size(), 3 * kDeflateChunkBytes);
    EXPECT_NE(body.find("<dimension ref=\"A1:B100000\"/>"), std::string::npos);
  }
  EXPECT_TRUE(found);
}

// Rows that repeat a number past the data: the rewrite would keep the second and the check
// would take the first for it, failing the whole workbook. The dropping reductions leave
// such a sheet alone and every other reduction goes on.
TEST(SheetReductions, RowsOutOfOrderLeaveTheSheetAloneAndTheRestGoesOn) {
  PackageParts parts = test::reduction_workbook(ReductionId::CalcChain).source;
  parts.replace(kSheet, "</sheetData>", "<row r=\"66\"></row><row r=\"66\">x</row></sheetData>");
  PackageParts copy = test::reduction_workbook(ReductionId::CalcChain).copy;
  copy.replace(kSheet, "</sheetData>", "<row r=\"66\"></row><row r=\"66\">x</row></sheetData>");

  test::ZipBuilder zip = parts.zip();
  zip.level = 1;
  Bench b;
  b.options.min_saving_fraction = 0;
  b.options.reductions = default_reductions();
  const WorkbookResult r = b.run(b.source(zip.build()));
  ASSERT_TRUE(r.outcome.shrunk()) << text_of(r.outcome);
  EXPECT_EQ(test::archive_members(test::read_file(b.out / "book.xlsx")), copy.parts);
  ASSERT_FALSE(r.savings.empty());
  EXPECT_EQ(r.savings.front().id, ReductionId::CalcChain);
}

// A protected form: a title centred across A1:H1, unlocked input cells A6:A40 below the
// data and one yellow cell far past it. The aggressive trim drops the yellow cell (a fill
// is what it may drop) but keeps the title's cells and the input cells: dropping them
// would move the title and lock the inputs.
TEST(SheetReductions, AggressiveKeepsUnlockedInputsAndACentredTitle) {
  std::string rows = "<row r=\"1\"><c r=\"A1\" s=\"5\" t=\"s\"><v>0</v></c>";
  for (char c = 'B'; c <= 'H'; ++c) rows += std::string("<c r=\"") + c + "1\" s=\"5\"/>";
  rows += "</row>";
  for (int r = 2; r <= 5; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r) +
            "</v></c><c r=\"B" + std::to_string(r) + "\"><v>1</v></c></row>";
  for (int r = 6; r <= 40; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" s=\"4\"/></row>";
  const std::string yellow = "<row r=\"50\"><c r=\"J50\" s=\"2\"/></row>";
  const std::string protection = "<sheetProtection sheet=\"1\" objects=\"1\" scenarios=\"1\"/>";
  PackageParts parts = one_sheet("A1:J50", rows + yellow, protection);
  parts.replace("xl/styles.xml", "<cellXfs count=\"4\">", "<cellXfs count=\"6\">");
  parts.replace("xl/styles.xml", "</cellXfs>",
                "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyProtection=\"1\">"
                "<protection locked=\"0\"/></xf>"
                "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyAlignment=\"1\">"
                "<alignment horizontal=\"centerContinuous\"/></xf></cellXfs>");
  PackageParts copy = parts;
  copy.replace(kSheet, yellow, "");
  copy.replace(kSheet, "<dimension ref=\"A1:J50\"/>", "<dimension ref=\"A1:H40\"/>");

  test::ZipBuilder zip = parts.zip();
  zip.level = 1;
  Bench b;
  b.options.min_saving_fraction = 0;
  b.options.reductions = {ReductionId::UsedRangeAggressive};
  const WorkbookResult r = b.run(b.source(zip.build()));
  ASSERT_TRUE(r.outcome.shrunk()) << text_of(r.outcome);
  EXPECT_EQ(test::archive_members(test::read_file(b.out / "book.xlsx")), copy.parts);
}

// The cells of a sheet and the corner its dimension names.
struct WrittenCells {
  CellCorner dimension;
  std::vector<CellReference> cells;
};

WrittenCells written_cells(const std::string& sheet) {
  WrittenCells w;
  constexpr std::string_view kDimension = "<dimension ref=\"A1:";
  const size_t at = sheet.find(kDimension);
  if (at != std::string::npos) {
    const size_t start = at + kDimension.size();
    if (auto corner = parse_cell_reference(sheet.substr(start, sheet.find('"', start) - start)))
      w.dimension = CellCorner{corner->column, corner->row};
  }
  for (size_t pos = sheet.find("<c r=\""); pos != std::string::npos; pos = sheet.find("<c r=\"", pos + 1)) {
    const size_t start = pos + 6;
    if (auto cell = parse_cell_reference(sheet.substr(start, sheet.find('"', start) - start))) w.cells.push_back(*cell);
  }
  return w;
}

// Whatever the reductions selected, the dimension of the copy covers every cell the copy
// keeps: a cell the aggressive trim keeps for its protection in an unlocked row, and an
// empty string that a merged plan keeps though its own planner counted it as dropped.
// With the visible trim in the merge, the empty string's blank style lets it go.
TEST(SheetReductions, TheDimensionCoversEveryKeptCell) {
  const std::string protection = "<sheetProtection sheet=\"1\" objects=\"1\" scenarios=\"1\"/>";
  const std::string unlocked_row = "<row r=\"300\" customFormat=\"1\" s=\"4\"><c r=\"F300\" s=\"0\"/></row>";
  const std::string empty_string = "<row r=\"500\"><c r=\"Z500\" s=\"1\" t=\"str\"><v></v></c></row>";
  using Ids = std::vector<ReductionId>;
  const Ids visible{ReductionId::UsedRange};
  const Ids aggressive{ReductionId::UsedRangeAggressive};
  const Ids both{ReductionId::UsedRange, ReductionId::UsedRangeAggressive};
  const Ids with_strings{ReductionId::UsedRange, ReductionId::UsedRangeAggressive, ReductionId::EmptyStrings};
  const Ids aggressive_strings{ReductionId::UsedRangeAggressive, ReductionId::EmptyStrings};
  const Ids all(all_reduction_ids().begin(), all_reduction_ids().end());
  struct Case {
    std::string name, rows, dimension;
    Ids selection;
    std::optional<CellReference> kept;  // none: the cell goes
    CellReference source_cell;
  };
  const Case cases[] = {
      {"protection in an unlocked row, used-range", unlocked_row, "A1:F300", visible, {{6, 300}}, {6, 300}},
      {"protection in an unlocked row, used-range-aggressive",
       unlocked_row,
       "A1:F300",
       aggressive,
       {{6, 300}},
       {6, 300}},
      {"protection in an unlocked row, both", unlocked_row, "A1:F300", both, {{6, 300}}, {6, 300}},
      {"protection in an unlocked row, all", unlocked_row, "A1:F300", all, {{6, 300}}, {6, 300}},
      {"an empty string, used-range-aggressive and empty-strings",
       empty_string,
       "A1:Z500",
       aggressive_strings,
       {{26, 500}},
       {26, 500}},
      {"an empty string, both and empty-strings", empty_string, "A1:Z500", with_strings, std::nullopt, {26, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackageParts parts = one_sheet(c.dimension, data_rows(20) + c.rows, protection);
    parts.replace("xl/styles.xml", "<cellXfs count=\"4\">", "<cellXfs count=\"5\">");
    parts.replace("xl/styles.xml", "</cellXfs>",
                  "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyProtection=\"1\">"
                  "<protection locked=\"0\"/></xf></cellXfs>");
    Bench b;
    b.options.min_saving_fraction = 0;
    b.options.reductions = ReductionSet(c.selection.begin(), c.selection.end());
    const WorkbookResult r = b.run(b.source(parts.build()));
    ASSERT_TRUE(r.outcome.shrunk()) << text_of(r.outcome);
    std::string sheet;
    for (const auto& [name, body] : test::archive_members(test::read_file(b.out / "book.xlsx")))
      if (name == kSheet) sheet = body;
    const WrittenCells w = written_cells(sheet);
    const bool written = std::find(w.cells.begin(), w.cells.end(), c.source_cell) != w.cells.end();
    EXPECT_EQ(written, c.kept.has_value()) << sheet;
    for (const CellReference& cell : w.cells)
      EXPECT_TRUE(cell.column <= w.dimension.column && cell.row <= w.dimension.row)
          << column_letters(cell.column) << cell.row << " lies outside A1:" << column_letters(w.dimension.column)
          << w.dimension.row;
  }
}

}  // namespace
}  // namespace corvane
