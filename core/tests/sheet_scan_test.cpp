#include "sheet/scan.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <string>

#include "package/inspect.h"
#include "reductions/used_range.h"
#include "sheet/worksheet_xml.h"
#include "support/address_space.h"
#include "support/memory_file.h"
#include "support/metadata_fixtures.h"
#include "support/parallel_runners.h"
#include "support/temp_dir.h"
#include "support/workbook_builder.h"
#include "support/zip_builder.h"

namespace corvane {
namespace {

using test::minimal_workbook;
using test::outcome;
using test::PackageParts;
using test::TestRun;

const char* const kSheet = "xl/worksheets/sheet1.xml";

std::string worksheet(const std::string& body) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet xmlns=\"") + test::kMainNs +
         "\" xmlns:r=\"" + test::kDocRelsNs + "\">" + body + "</worksheet>";
}

PackageParts with_sheet(const std::string& body) {
  PackageParts p = minimal_workbook();
  p[kSheet] = worksheet(body);
  return p;
}

// Two worksheets holding `first` and `second`.
PackageParts with_two_sheets(const std::string& first, const std::string& second) {
  PackageParts p = with_sheet(first);
  p.replace("[Content_Types].xml", "</Types>",
            std::string("<Override PartName=\"/xl/worksheets/sheet2.xml\" ContentType=\"") +
                test::kWorksheetContentType + "\"/></Types>");
  p["xl/worksheets/sheet2.xml"] = worksheet(second);
  return p;
}

// `count` worksheets, each holding `body`.
PackageParts with_sheets(int count, const std::string& body) {
  PackageParts p = with_sheet(body);
  for (int i = 2; i <= count; ++i) {
    const std::string name = "xl/worksheets/sheet" + std::to_string(i) + ".xml";
    p.replace("[Content_Types].xml", "</Types>",
              "<Override PartName=\"/" + name + "\" ContentType=\"" + test::kWorksheetContentType + "\"/></Types>");
    p[name] = worksheet(body);
  }
  return p;
}

// A worksheet cut after `body`, without its end tag.
PackageParts with_cut_sheet(const std::string& body) {
  PackageParts p = with_sheet(body);
  p[kSheet].resize(p[kSheet].size() - std::string("</worksheet>").size());
  return p;
}

// Inspects the package with the default limits (and a run of its own), then scans it
// with `limits` in `run`.
Result<SheetScans> scan_package(const PackageParts& p, TestRun& run, const BlankStyles& blank = {},
                                const PackageLimits& limits = {}) {
  File file = test::memory_file(p.build());
  TestRun inspection;
  auto package = inspect_package(file, PackageLimits{}, inspection.ctx);
  if (!package) {
    ADD_FAILURE() << "inspection: " << package.error().display();
    return fail(package.error());
  }
  return scan_worksheets(*ZipArchive::open(file), package->parts, package->metadata_parts, blank, limits, run.ctx);
}

// The scan of the one sheet of a workbook whose worksheet holds `body`.
WorksheetScan scan_body(const std::string& body, const BlankStyles& blank = {}) {
  TestRun run;
  auto scans = scan_package(with_sheet(body), run, blank);
  if (!scans) {
    ADD_FAILURE() << outcome(scans) << " for " << body;
    return {};
  }
  EXPECT_EQ(scans->size(), 1u);
  return scans->count(kSheet) ? scans->at(kSheet) : WorksheetScan{};
}

TEST(ScanWorksheets, NoWorksheetsReadsNothing) {
  TestRun run;
  test::ZipBuilder zip;
  zip.add("xl/workbook.xml", "<workbook/>");
  File file = test::memory_file(zip.build());
  auto archive = ZipArchive::open(file);
  ASSERT_TRUE(archive) << archive.error().display();
  auto entry = [](std::string name, std::string kind) {
    PartEntry e;
    e.name = std::move(name);
    e.kind = std::move(kind);
    return e;
  };
  std::vector<PartEntry> parts = {entry("xl/workbook.xml", "workbook")};
  auto scans = scan_worksheets(*archive, parts, {}, {}, PackageLimits{}, run.ctx);
  ASSERT_TRUE(scans) << outcome(scans);
  EXPECT_TRUE(scans->empty());
  // A worksheet the archive does not hold cannot be opened.
  parts.push_back(entry("xl/worksheets/sheet1.xml", "worksheet"));
  EXPECT_EQ(outcome(scan_worksheets(*archive, parts, {}, {}, PackageLimits{}, run.ctx)).substr(0, 4), "Zip:");
}

TEST(ScanWorksheets, MinimalWorkbook) {
  TestRun run;
  auto scans = scan_package(minimal_workbook(), run);
  ASSERT_TRUE(scans) << outcome(scans);
  const WorksheetScan& s = scans->at(kSheet);
  EXPECT_EQ(s.cell_count, 4u);
  EXPECT_EQ(s.content_extent, (Extent{2, 2}));
  EXPECT_EQ(s.dimension_extent, (Extent{2, 2}));
  EXPECT_EQ(s.written_extent, (Extent{2, 2}));
  EXPECT_EQ(s.contentless_cells, 0u);
  EXPECT_EQ(s.implied_positions, 0u);
  EXPECT_FALSE(s.has_table_parts);
}

TEST(ScanWorksheets, CellPositions) {
  WorksheetScan s = scan_body("<sheetData><row r=\"3\"><c s=\"2\"/><c/></row><row><c s=\"9\"/></row></sheetData>");
  EXPECT_EQ(s.cell_count, 3u);
  EXPECT_EQ(s.empty_form_cell_count, 3u);
  ASSERT_EQ(s.column_cells.size(), 2u);
  EXPECT_EQ(s.column_cells.at(1).cell_count, 1u);
  EXPECT_EQ(s.column_cells.at(1).by_style.at(2).last_row, 3u);
  EXPECT_EQ(s.column_cells.at(2).by_style.at(0).last_row, 3u);
  EXPECT_EQ(s.contentless_cells, 2u);  // the unpositioned cell is not tracked
  EXPECT_EQ(s.written_extent, (Extent{3, 2}));
  EXPECT_EQ(s.painted_extent, (Extent{3, 1}));  // style 2 shows; style 0 under no row or column style does not
  // Four positions are implied: three cells without references and a row without a number.
  EXPECT_EQ(s.implied_positions, 4u);

  // A reference sets the next column; an unreadable one takes it.
  s = scan_body("<sheetData><row r=\"2\"><c r=\"D2\"/><c r=\"bad\"/><c r=\"$A$2\"/></row></sheetData>");
  EXPECT_EQ(s.written_extent, (Extent{2, 6}));
  EXPECT_EQ(s.implied_positions, 2u);

  // No implied column passes XFD: the cell after XFD has no position.
  s = scan_body("<sheetData><row r=\"1\"><c r=\"XFD1\"/><c s=\"4\"/><c/></row></sheetData>");
  EXPECT_EQ(s.cell_count, 3u);
  EXPECT_EQ(s.written_extent, (Extent{1, 16384}));
  EXPECT_EQ(s.column_cells.size(), 1u);
  EXPECT_EQ(s.contentless_cells, 1u);
}

// Rows must come in ascending number and cells in ascending place (row, then column);
// each one that does not come after the one before it is counted.
TEST(ScanWorksheets, PositionsOutOfOrder) {
  struct Case {
    const char* rows;
    uint64_t unordered;
  } cases[] = {
      {"<row r=\"1\"><c r=\"A1\"/><c r=\"C1\"/></row><row r=\"3\"><c r=\"B3\"/></row>", 0},
      {"<row r=\"66\"></row><row r=\"66\">x</row>", 1},
      {"<row r=\"5\"/><row r=\"4\"/><row r=\"6\"/>", 1},
      {"<row r=\"0\"/>", 0},
      {"<row r=\"2\"><c r=\"B2\"/><c r=\"B2\"><v>1</v></c></row>", 1},
      {"<row r=\"2\"><c r=\"C2\"/><c r=\"A2\"/></row>", 1},
      {"<row r=\"2\"><c r=\"A3\"/></row><row r=\"3\"><c r=\"A3\"/></row>", 1},
      {"<row r=\"2\"><c r=\"A2\"/><c/><c r=\"A2\"/></row>", 1},  // the unpositioned cell counts elsewhere
  };
  for (const auto& c : cases) {
    WorksheetScan s = scan_body(std::string("<sheetData>") + c.rows + "</sheetData>");
    EXPECT_EQ(s.unordered_positions, c.unordered) << c.rows;
    EXPECT_EQ(rows_and_cells_can_be_dropped(s), c.unordered == 0 && s.implied_positions == 0) << c.rows;
  }
}

// The scan learns which columns a style hoist would leave at their width: those a `col`
// of the sheet's one `cols` element defines, and every other one when the sheet's one
// format element, before them, declares the default width plainly.
TEST(ScanWorksheets, ColumnsAHoistLeavesAtTheirWidth) {
  struct Case {
    const char* before_sheet_data;
    bool c, e;  // can columns C and E take a hoisted style
  } cases[] = {
      {"<sheetFormatPr defaultColWidth=\"15\"/><cols><col min=\"3\" max=\"3\" width=\"2\"/></cols>", true, true},
      {"<sheetFormatPr baseColWidth=\"15\"/><cols><col min=\"3\" max=\"3\" width=\"2\"/></cols>", true, false},
      {"<sheetFormatPr/><cols><col min=\"1\" max=\"4\"/></cols>", true, false},
      {"<sheetFormatPr defaultColWidth=\"15\"/><sheetFormatPr/>", false, false},
      {"<cols><col min=\"3\" max=\"3\"/></cols><cols/>", false, false},
  };
  for (const auto& c : cases) {
    WorksheetScan s =
        scan_body(std::string(c.before_sheet_data) + "<sheetData><row r=\"1\"><c r=\"C1\"/></row></sheetData>");
    EXPECT_EQ(s.hoistable_columns.can_hoist(3), c.c) << c.before_sheet_data;
    EXPECT_EQ(s.hoistable_columns.can_hoist(5), c.e) << c.before_sheet_data;
  }
}

TEST(ScanWorksheets, ContentAndInvisibleCells) {
  const BlankStyles blank{0};
  struct Case {
    const char* cell;
    Extent content, painted, empty_string;
    uint64_t contentless;
    uint64_t empty_strings = 0;
    Extent bare = {};
  } cases[] = {
      {"<c r=\"B2\"><v>7</v></c>", {2, 2}, {}, {}, 0},
      {"<c r=\"B2\"><v></v></c>", {}, {}, {2, 2}, 1, 1},
      {"<c r=\"B2\"></c>", {}, {}, {}, 1, 0, {2, 2}},
      {"<c r=\"B2\"/>", {}, {}, {}, 1, 0, {2, 2}},
      {"<c r=\"B2\" s=\"3\"/>", {}, {2, 2}, {}, 1},
      {"<c r=\"B2\" s=\"5\"/><c r=\"D2\"/>", {}, {2, 2}, {}, 2, 0, {2, 4}},
      {"<c r=\"B2\" s=\"5\"/>", {}, {2, 2}, {}, 1},
      {"<c r=\"B2\" s=\"5\"><v/></c>", {}, {2, 2}, {}, 1},
      {"<c r=\"B2\" s=\"x\"/>", {}, {2, 2}, {}, 1},  // a style that is not a number shows
      {"<c r=\"B2\"><f/></c>", {2, 2}, {}, {}, 0},
      {"<c r=\"B2\" t=\"inlineStr\"><is><t></t></is></c>", {}, {}, {2, 2}, 1, 1},
      {"<c r=\"B2\" t=\"inlineStr\"><is><t>x</t></is></c>", {2, 2}, {}, {}, 0},
      {"<c r=\"C4\"><v>&amp;</v></c>", {4, 3}, {}, {}, 0},
      {"<c r=\"B2\"><v/></c><c r=\"C2\" t=\"str\"><v></v></c>", {}, {}, {2, 3}, 2, 2},
  };
  for (const auto& c : cases) {
    WorksheetScan s = scan_body(std::string("<sheetData><row r=\"2\">") + c.cell + "</row></sheetData>", blank);
    EXPECT_EQ(s.content_extent, c.content) << c.cell;
    EXPECT_EQ(s.painted_extent, c.painted) << c.cell;
    EXPECT_EQ(s.empty_string_extent, c.empty_string) << c.cell;
    EXPECT_EQ(s.contentless_cells, c.contentless) << c.cell;
    EXPECT_EQ(s.empty_string_cells, c.empty_strings) << c.cell;
    EXPECT_EQ(s.bare_extent, c.bare) << c.cell;
  }

  // Per column: counts by style, the last painted and the last empty-string row.
  WorksheetScan s = scan_body(
      "<sheetData><row r=\"2\"><c r=\"A2\"/><c r=\"B2\" s=\"5\"/></row><row r=\"9\"><c r=\"A9\"><v/></c>"
      "<c r=\"B9\"><v>1</v></c></row><row r=\"12\"><c r=\"B12\" s=\"5\"/></row></sheetData>",
      blank);
  const ColumnCells& a = s.column_cells.at(1);
  EXPECT_EQ(a.cell_count, 2u);
  EXPECT_EQ(a.by_style.at(0).count, 2u);
  EXPECT_EQ(a.by_style.at(0).last_row, 9u);
  EXPECT_EQ(a.last_painted_row, 0u);
  EXPECT_EQ(a.last_empty_string_row, 9u);
  const ColumnCells& b = s.column_cells.at(2);
  EXPECT_EQ(b.cell_count, 3u);
  EXPECT_EQ(b.by_style.size(), 1u);
  EXPECT_EQ(b.by_style.at(5).count, 2u);
  EXPECT_EQ(b.last_painted_row, 12u);
  EXPECT_EQ(s.content_extent, (Extent{9, 2}));
}

TEST(ScanWorksheets, RowAndColumnStylesGovernInvisibility) {
  const BlankStyles blank{0, 3};
  struct Case {
    const char* body;
    Extent painted;
    Extent bare;  // the style is exactly the row's and the column's
  } cases[] = {
      {"<sheetData><row r=\"1\" customFormat=\"1\" s=\"7\"><c r=\"A1\" s=\"7\"/></row></sheetData>", {}, {1, 1}},
      {"<sheetData><row r=\"1\" customFormat=\"1\" s=\"7\"><c r=\"A1\"/></row></sheetData>", {1, 1}, {}},
      {"<sheetData><row r=\"1\" s=\"7\"><c r=\"A1\" s=\"3\"/></row></sheetData>", {}, {}},  // no customFormat
      {"<cols><col min=\"1\" max=\"2\" style=\"7\"/></cols><sheetData><row r=\"1\"><c r=\"B1\" s=\"7\"/>"
       "<c r=\"C1\" s=\"7\"/></row></sheetData>",
       {1, 3},
       {1, 2}},
      {"<cols><col min=\"1\" max=\"1\" style=\"3\"/></cols><sheetData><row r=\"1\"><c r=\"A1\"/></row></sheetData>",
       {},
       {}},
      {"<cols><col min=\"1\" max=\"1\" style=\"9\"/></cols><sheetData><row r=\"1\"><c r=\"A1\"/></row></sheetData>",
       {1, 1},
       {}},
  };
  for (const auto& c : cases) {
    WorksheetScan s = scan_body(c.body, blank);
    EXPECT_EQ(s.painted_extent, c.painted) << c.body;
    EXPECT_EQ(s.bare_extent, c.bare) << c.body;
  }
}

TEST(ScanWorksheets, ReferencedAndDimensionExtents) {
  struct Case {
    const char* body;
    Extent referenced, dimension;
  } cases[] = {
      {"<mergeCells><mergeCell ref=\"A1:XFD1\"/></mergeCells>", {1, 0}, {}},
      {"<mergeCells><mergeCell ref=\"A1:A1048576\"/></mergeCells>", {0, 1}, {}},
      {"<mergeCells><mergeCell ref=\"$B$2:$C$3\"/></mergeCells>", {3, 3}, {}},
      {"<dimension ref=\"A1:XFD1048576\"/>", {}, {1048576, 16384}},
      {"<hyperlinks><hyperlink ref=\"E5\" r:id=\"x\"/></hyperlinks>", {5, 5}, {}},
      {"<dataValidations><dataValidation sqref=\"B2:B9 D1\"/></dataValidations>", {9, 4}, {}},
      {"<ignoredErrors><ignoredError sqref=\"F6\" ref=\"Z99\"/></ignoredErrors>", {6, 6}, {}},
      {"<autoFilter ref=\"A1:G30\"/>", {30, 7}, {}},
      {"<protectedRanges><protectedRange sqref=\"H8\" name=\"p\"/></protectedRanges>", {8, 8}, {}},
      {"<sheetData><row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A40\" si=\"0\">B1</f></c></row></sheetData>",
       {40, 1},
       {}},
      {"<conditionalFormatting sqref=\"C3:D12\"/>", {12, 4}, {}},
      {"<x:mergeCell x:ref=\"A1:Z99\"/>", {}, {}},  // a prefixed attribute does not count
  };
  for (const auto& c : cases) {
    WorksheetScan s = scan_body(c.body);
    EXPECT_EQ(s.referenced_extent, c.referenced) << c.body;
    EXPECT_EQ(s.dimension_extent, c.dimension) << c.body;
    EXPECT_TRUE(s.cf_blocks.empty()) << c.body;
  }
}

TEST(ScanWorksheets, ColumnDefinitionsAndRows) {
  struct Case {
    const char* cols;
    std::map<uint32_t, uint32_t> styles;
  } cases[] = {
      {"<col min=\"2\" max=\"4\" style=\"7\"/>", {{2, 7}, {3, 7}, {4, 7}}},
      {"<col min=\"2\" max=\"4\"/>", {}},
      {"<col min=\"4\" max=\"2\" style=\"7\"/>", {}},
      {"<col min=\"0\" max=\"1\" style=\"7\"/>", {{1, 7}}},
      {"<col max=\"2\" style=\"7\"/>", {{1, 7}, {2, 7}}},
      {"<col min=\"1\" max=\"4\" style=\"7\"/><col min=\"2\" max=\"3\" style=\"8\"/>",
       {{1, 7}, {2, 8}, {3, 8}, {4, 7}}},
      {"<col min=\"3\" max=\"3\" style=\"8\"/><col min=\"1\" max=\"5\" style=\"7\"/><col min=\"5\" max=\"6\" "
       "style=\"9\"/>",
       {{1, 7}, {2, 7}, {3, 7}, {4, 7}, {5, 9}, {6, 9}}},
      {"<col min=\"1\" max=\"2\" style=\"x\"/>", {{1, kStyleNotANumber}, {2, kStyleNotANumber}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(scan_body(std::string("<cols>") + c.cols + "</cols>").column_styles, c.styles) << c.cols;

  // A range to the largest number covers the sheet's columns and no more.
  WorksheetScan wide = scan_body(
      "<cols><col min=\"1\" max=\"4294967295\" style=\"7\"/>"
      "<col min=\"16000\" max=\"4294967295\" style=\"8\"/></cols>");
  EXPECT_EQ(wide.column_styles.size(), 16384u);
  EXPECT_EQ(wide.column_styles.at(15999), 7u);
  EXPECT_EQ(wide.column_styles.at(16384), 8u);

  WorksheetScan rows = scan_body(
      "<sheetData><row r=\"2\" ht=\"20\" customHeight=\"1\"/><row r=\"5\" s=\"4\" customFormat=\"1\"></row>"
      "<row r=\"900\" spans=\"1:2\"/><row r=\"x\" hidden=\"1\"/></sheetData>");
  EXPECT_EQ(rows.last_formatted_row, 5u);
  EXPECT_EQ(rows.written_extent, (Extent{900, 0}));
  EXPECT_EQ(rows.implied_positions, 1u);
  EXPECT_FALSE(rows.rows_hidden_by_default);

  // Where the format hides unwritten rows, every written row counts as formatted.
  for (const char* flag : {"1", "true"}) {
    WorksheetScan hidden =
        scan_body(std::string("<sheetFormatPr defaultRowHeight=\"15\" zeroHeight=\"") + flag +
                  "\"/><sheetData><row r=\"2\" ht=\"20\"/><row r=\"900\" spans=\"1:2\"/></sheetData>");
    EXPECT_TRUE(hidden.rows_hidden_by_default) << flag;
    EXPECT_EQ(hidden.last_formatted_row, 900u) << flag;
  }
  EXPECT_FALSE(scan_body("<sheetFormatPr zeroHeight=\"0\"/>").rows_hidden_by_default);
}

// Overlapping column definitions, later ones replacing earlier ones, against a plain
// column-by-column model.
TEST(ScanWorksheets, OverlappingColumnDefinitions) {
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 20; ++round) {
    std::string cols;
    std::map<uint32_t, uint32_t> expected;
    for (int i = 0; i < 30; ++i) {
      uint32_t min = next(40), max = next(40), style = next(5);
      cols += "<col min=\"" + std::to_string(min) + "\" max=\"" + std::to_string(max) + "\" style=\"" +
              std::to_string(style) + "\"/>";
      for (uint32_t c = std::max(min, 1u); c <= max; ++c) expected[c] = style;
    }
    EXPECT_EQ(scan_body("<cols>" + cols + "</cols>").column_styles, expected) << cols;
  }
}

TEST(ScanWorksheets, ConditionalFormatting) {
  WorksheetScan s = scan_body(
      "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v> 42 </v></c><c r=\"B1\"><v>43</v></c>"
      "<c r=\"C1\" t=\"s\"><v>+7</v></c><c r=\"D1\" t=\"s\"><v>-1</v></c></row></sheetData>"
      "<conditionalFormatting sqref=\"A1:A10\"><cfRule type=\"cellIs\" priority=\"12\" operator=\"equal\">"
      "<formula>5</formula></cfRule></conditionalFormatting>"
      "<conditionalFormatting sqref=\"B1\"><cfRule type=\"expression\" priority=\"x\"/>"
      "<cfRule type=\"cellIs\" priority=\"2\"/></conditionalFormatting>"
      "<extLst><ext><x14:conditionalFormattings xmlns:x14=\"urn:x14\"><x14:conditionalFormatting>"
      "<x14:cfRule type=\"dataBar\" priority=\"30\"/><xm:sqref xmlns:xm=\"urn:xm\">E1:E9</xm:sqref>"
      "</x14:conditionalFormatting></x14:conditionalFormattings></ext></extLst>");
  EXPECT_EQ(s.cf_priorities, (std::vector<uint32_t>{12, 2, 30}));
  ASSERT_EQ(s.cf_blocks.size(), 3u);
  EXPECT_EQ(s.cf_blocks[0].sqref, "A1:A10");
  ASSERT_EQ(s.cf_blocks[0].rules.size(), 1u);
  EXPECT_EQ(s.cf_blocks[0].rules[0].priority, 12u);
  EXPECT_EQ(s.cf_blocks[1].rules.size(), 2u);
  EXPECT_EQ(s.cf_blocks[2].sqref, "");  // its ranges are in a child element
  EXPECT_EQ(s.cf_blocks[2].rules[0].rule_type, "dataBar");
  EXPECT_EQ(s.referenced_extent, (Extent{10, 2}));
  EXPECT_EQ(s.content_extent, (Extent{1, 4}));
}

// Scans every sheet of `file` and sets `kept` to the heap the scans still hold once the
// scan is done (what the inspection holds is left out).
Result<SheetScans> scan_measuring_heap(const File& file, size_t& kept) {
  TestRun run;
  auto package = inspect_package(file, PackageLimits{}, run.ctx);
  if (!package) return std::unexpected(package.error());
  auto heap_in_use = [] {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
  };
  const size_t before = heap_in_use();
  auto scans =
      scan_worksheets(*ZipArchive::open(file), package->parts, package->metadata_parts, {}, PackageLimits{}, run.ctx);
  kept = heap_in_use() - std::min(before, heap_in_use());
  return scans;
}

// What the scan keeps of a sheet does not grow with its cells that hold content, however
// many distinct shared strings and styles they name: 300,000 of them are about 12 MB of
// XML.
TEST(ScanWorksheets, KeepsNothingPerCellWithContent) {
  std::string rows;
  for (int r = 1; r <= 300'000; ++r) {
    const std::string n = std::to_string(r);
    rows +=
        "<row r=\"" + n + "\" s=\"" + n + "\"><c r=\"A" + n + "\" s=\"" + n + "\" t=\"s\"><v>" + n + "</v></c></row>";
  }
  File file = test::memory_file(with_sheet("<sheetData>" + rows + "</sheetData>").build());
  rows = std::string();
  size_t kept = 0;
  auto scans = scan_measuring_heap(file, kept);
  ASSERT_TRUE(scans) << outcome(scans);
  EXPECT_LT(kept, size_t{1} << 20);
  EXPECT_EQ(scans->at(kSheet).content_extent, (Extent{300'000, 1}));
}

TEST(ScanWorksheets, Failures) {
  PackageLimits one_event;
  one_event.max_metadata_xml_events = 1;  // a cap of 4000 events per sheet
  std::string many_cells;
  for (int i = 0; i < 2100; ++i) many_cells += "<c/>\n";
  std::string long_block = "<conditionalFormatting sqref=\"A1\">";
  for (int i = 0; i < 4100; ++i) long_block += "<a/>";
  long_block += "</conditionalFormatting>";
  struct Case {
    PackageParts package;
    PackageLimits limits;
    std::string expected;
  } cases[] = {
      {with_cut_sheet("<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v>"),
       {},
       "Package: worksheet XML in xl/worksheets/sheet1.xml: the part ends inside a cell"},
      {with_cut_sheet("<sheetData><row r=\"1\">"),
       {},
       "Package: worksheet XML in xl/worksheets/sheet1.xml: the part ends inside a row"},
      {with_cut_sheet("<sheetData><row><c><v>1</v>"),
       {},
       "Package: worksheet XML in xl/worksheets/sheet1.xml: the part ends inside a row"},
      {with_cut_sheet("<sheetData><c><v>1</v>"), {}, "ok"},  // an untracked cell outside rows
      {with_cut_sheet("<conditionalFormatting sqref=\"A1\"><cfRule>"),
       {},
       "Package: worksheet XML in xl/worksheets/sheet1.xml: the part ends inside a conditional format"},
      {with_cut_sheet("<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v"),
       {},
       "Package: worksheet XML in xl/worksheets/sheet1.xml: input ends inside a tag"},
      {with_sheet("<sheetData></row>"),
       {},
       "Package: worksheet XML in xl/worksheets/sheet1.xml: end tag does not match the open element"},
      {with_sheet("<sheetData><row r=\"1\">" + many_cells + "</row></sheetData>"), one_event,
       "ResourceLimit: XML event count in xl/worksheets/sheet1.xml"},
      {with_sheet("<sheetData><row r=\"1\">" + many_cells.substr(0, 3000) + "</row></sheetData>"), one_event, "ok"},
      {with_sheet(long_block), one_event, "ResourceLimit: XML event count in xl/worksheets/sheet1.xml"},
      {with_sheet("<sheetData><row r=\"1\">" + many_cells + "</row></sheetData>"),
       {.max_metadata_xml_events = 0},
       "ok"},
  };
  for (const auto& c : cases) {
    TestRun run;
    EXPECT_EQ(outcome(scan_package(c.package, run, {}, c.limits)), c.expected)
        << c.package.parts.back().second.substr(0, 200);
  }
}

// The conditional formatting of a sheet may hold as much memory as one part kept in
// memory (its events counted with their records, its rules and its priorities), and that
// of every sheet, all kept until planning, as much as all such parts. A sheet past either
// bound drops all of it, is marked, and gives its share of the workbook's bound back;
// the scan of that sheet and of the others goes on.
// No pool, and pools with which the sheets are read side by side.
std::vector<std::pair<std::string, std::shared_ptr<ParallelRunner>>> pools_to_scan_with() {
  static const auto threads = std::make_shared<test::ThreadPool>(4);
  return {{"no pool", nullptr},
          {"four threads", threads},
          {"a pool that begins nothing", std::make_shared<test::IdlePool>(4)},
          {"a pool that runs what it gets at once", std::make_shared<test::ReversePool>(1)}};
}

// Scans `package` under `limits` on each of those pools and hands `check` the scan of each
// of its `sheets` sheets (sheet1.xml first) with its index.
template <class Check>
void scan_on_every_pool(const char* name, const PackageParts& package, const PackageLimits& limits, size_t sheets,
                        const Check& check) {
  for (const auto& [label, pool] : pools_to_scan_with()) {
    SCOPED_TRACE(std::string(name) + ", " + label);
    TestRun run;
    run.options.pool = pool;
    auto scans = scan_package(package, run, {}, limits);
    ASSERT_TRUE(scans) << outcome(scans);
    ASSERT_EQ(scans->size(), sheets);
    for (size_t i = 0; i < sheets; ++i) check(i, scans->at("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml"));
  }
}

TEST(ScanWorksheets, ConditionalFormattingPastItsBoundIsLetGoOfAndTheScanGoesOn) {
  const std::string block =
      "<conditionalFormatting sqref=\"A1\"><cfRule type=\"cellIs\" priority=\"1\">"
      "<formula>5</formula></cfRule></conditionalFormatting>";
  std::string twenty_blocks;  // their bytes alone are past the small bound
  for (int i = 0; i < 20; ++i) twenty_blocks += block;
  // Blocks of every kind past the bound, then a block's range and a cell the scan still reads.
  const std::string after =
      "<conditionalFormatting sqref=\"D9\"><cfRule type=\"cellIs\" priority=\"2\"/>"
      "</conditionalFormatting><sheetData><row r=\"3\"><c r=\"B3\"><v>1</v></c></row></sheetData>";
  std::string tiny_events = "<conditionalFormatting sqref=\"A1\">";
  for (int i = 0; i < 1000; ++i) tiny_events += "<a/>";  // 4 bytes each, far more held
  tiny_events += "</conditionalFormatting>";
  std::string bare_rules;
  for (int i = 0; i < 5000; ++i) bare_rules += "<cfRule priority=\"1\"/>";  // outside any block
  PackageLimits small;
  small.max_metadata_part_bytes = 2000;  // one block fits, with what it takes to hold it
  PackageLimits small_total = small;
  small_total.max_total_metadata_bytes = 2000;
  PackageLimits roomy;
  roomy.max_metadata_part_bytes = 16384;

  struct Sheet {
    bool over_bound;
    size_t blocks, priorities;
  };
  struct Case {
    const char* name;
    PackageParts package;
    PackageLimits limits;
    std::vector<Sheet> sheets;
  };
  const Sheet one_block{false, 1, 1}, let_go{true, 0, 0};
  const std::vector<Case> cases = {
      {"one block within the bound", with_sheet(block), small, {one_block}},
      {"twenty blocks past it", with_sheet(twenty_blocks + after), small, {let_go}},
      {"twenty blocks in the default bound", with_sheet(twenty_blocks), {}, {{false, 20, 20}}},
      {"many tiny events in one block", with_sheet(tiny_events), roomy, {let_go}},
      {"many priorities outside any block", with_sheet(bare_rules + block), roomy, {let_go}},
      {"two sheets within the bound of each", with_two_sheets(block, block + block), small, {one_block, {false, 2, 2}}},
      {"two sheets past the bound of all", with_two_sheets(block, block + block), small_total, {one_block, let_go}},
      {"a sheet let go of gives its share back",
       with_two_sheets(twenty_blocks, block),
       small_total,
       {let_go, one_block}},
  };
  // The sheets read side by side find what they find in order, the room of all of them
  // included (past it they are read again in order).
  for (const Case& c : cases)
    scan_on_every_pool(c.name, c.package, c.limits, c.sheets.size(), [&](size_t i, const WorksheetScan& s) {
      EXPECT_EQ(s.cf_over_bound, c.sheets[i].over_bound) << i;
      EXPECT_EQ(s.cf_blocks.size(), c.sheets[i].blocks) << i;
      EXPECT_EQ(s.cf_priorities.size(), c.sheets[i].priorities) << i;
    });
  // What follows the bound is still scanned.
  TestRun run;
  auto scans = scan_package(with_sheet(twenty_blocks + after), run, {}, small);
  ASSERT_TRUE(scans) << outcome(scans);
  EXPECT_EQ(scans->at(kSheet).referenced_extent, (Extent{9, 4}));
  EXPECT_EQ(scans->at(kSheet).content_extent, (Extent{3, 2}));
  // A sheet that ends inside a dropped block still fails.
  PackageParts cut = with_sheet(twenty_blocks + "<conditionalFormatting sqref=\"A1\"><cfRule>");
  cut[kSheet].resize(cut[kSheet].size() - std::string("</worksheet>").size());
  EXPECT_EQ(outcome(scan_package(cut, run, {}, small)),
            "Package: worksheet XML in xl/worksheets/sheet1.xml: the part ends inside a conditional format");
}

// Sheets read side by side that together pass the workbook's room drop what they hold
// as soon as they do, as sheets read in order would: the job never holds every sheet's
// formatting at once (12 sheets of about 5 MiB each, where the room is 8 MiB). The pool
// begins nothing, so the job's thread reads each sheet as it takes it.
TEST(ScanWorksheets, SheetsReadSideBySideHoldNoMoreThanTheRoomOfAll) {
  const std::string block =
      "<conditionalFormatting sqref=\"A1\"><cfRule type=\"cellIs\" priority=\"1\">"
      "<formula>5</formula></cfRule></conditionalFormatting>";
  std::string blocks;
  while (blocks.size() < (1u << 20)) blocks += block;
  constexpr int kSheets = 12;
  File file = test::memory_file(with_sheets(kSheets, blocks).build());
  TestRun inspection;
  auto package = inspect_package(file, PackageLimits{}, inspection.ctx);
  ASSERT_TRUE(package) << package.error().display();
  auto archive = ZipArchive::open(file);
  ASSERT_TRUE(archive);
  PackageLimits limits;
  limits.max_metadata_part_bytes = 16u << 20;
  limits.max_total_metadata_bytes = 8u << 20;
  EXPECT_TRUE(test::runs_within_address_space(32u << 20, [&] {
    TestRun run;
    run.options.pool = std::make_shared<test::IdlePool>(4);
    auto scans = scan_worksheets(*archive, package->parts, package->metadata_parts, {}, limits, run.ctx);
    if (!scans || scans->size() != kSheets) return false;
    // Read again in order: the first sheet keeps its formatting, the rest let it go.
    for (const auto& [name, scan] : *scans)
      if (scan.cf_over_bound != (name != kSheet)) return false;
    return true;
  }));
}

// Empty cells in column A, each naming a style of its own, from row 2 on.
std::string cells_of_their_own_style(int count) {
  std::string rows = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
  for (int r = 2; r <= count + 1; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\" s=\"" + n + "\"/></row>";
  }
  return "<sheetData>" + rows + "</sheetData>";
}

TEST(ScanWorksheets, ColumnFiguresPastTheirBoundAreLetGoOfAndTheScanGoesOn) {
  const std::string few = cells_of_their_own_style(3);    // 1 column, 3 styles
  const std::string many = cells_of_their_own_style(40);  // 1 column, 40 styles
  PackageLimits small;
  small.max_metadata_part_bytes = kHeldColumnBytes + 10 * kHeldStyleBytes;
  PackageLimits small_total = small;
  small_total.max_total_metadata_bytes = small.max_metadata_part_bytes;
  struct Sheet {
    bool over_bound;
    size_t styles;  // in column A
  };
  struct Case {
    const char* name;
    PackageParts package;
    PackageLimits limits;
    std::vector<Sheet> sheets;
  };
  const std::vector<Case> cases = {
      {"a few styles within the bound", with_sheet(few), small, {{false, 3}}},
      {"many styles past it", with_sheet(many), small, {{true, 0}}},
      {"many styles in the default bound", with_sheet(many), {}, {{false, 40}}},
      {"two sheets within the bound of each", with_two_sheets(few, few), small, {{false, 3}, {false, 3}}},
      {"two sheets past the bound of all",
       with_two_sheets(few, cells_of_their_own_style(8)),
       small_total,
       {{false, 3}, {true, 0}}},
      {"a sheet let go of gives its share back", with_two_sheets(many, few), small_total, {{true, 0}, {false, 3}}},
  };
  for (const Case& c : cases)
    scan_on_every_pool(c.name, c.package, c.limits, c.sheets.size(), [&](size_t i, const WorksheetScan& s) {
      EXPECT_EQ(s.columns_over_bound, c.sheets[i].over_bound) << i;
      EXPECT_EQ(s.column_cells.contains(1) ? s.column_cells.at(1).by_style.size() : 0, c.sheets[i].styles) << i;
      if (s.columns_over_bound) {
        EXPECT_TRUE(s.column_cells.empty()) << i;
      }
    });
  // What the sheet-wide figures say is the same either way.
  TestRun run;
  auto roomy = scan_package(with_sheet(many + "<mergeCells><mergeCell ref=\"B2:C3\"/></mergeCells>"), run, {0});
  auto tight = scan_package(with_sheet(many + "<mergeCells><mergeCell ref=\"B2:C3\"/></mergeCells>"), run, {0}, small);
  ASSERT_TRUE(roomy && tight);
  const WorksheetScan& r = roomy->at(kSheet);
  const WorksheetScan& t = tight->at(kSheet);
  EXPECT_EQ(t.cell_count, r.cell_count);
  EXPECT_EQ(t.contentless_cells, 40u);
  EXPECT_EQ(t.contentless_cells, r.contentless_cells);
  EXPECT_EQ(t.contentless_extent, (Extent{41, 1}));
  EXPECT_EQ(t.painted_extent, r.painted_extent);
  EXPECT_EQ(t.written_extent, r.written_extent);
  EXPECT_EQ(t.referenced_extent, (Extent{3, 3}));
}

// A sheet that names a style of its own in every empty cell costs the scan no more than
// its bound, and what it keeps at the end is its sheet-wide figures alone. The cells'
// entries would take more than the bound of one sheet (600,000 of them about 38 MB).
TEST(ScanWorksheets, AStyleInEveryCellKeepsNothingPerStyle) {
  constexpr int kCells = 600'000;
  ASSERT_GT(kCells * kHeldStyleBytes, PackageLimits{}.max_metadata_part_bytes);
  File file = test::memory_file(with_sheet(cells_of_their_own_style(kCells)).build());
  size_t kept = 0;
  auto scans = scan_measuring_heap(file, kept);
  ASSERT_TRUE(scans) << outcome(scans);
  EXPECT_LT(kept, size_t{1} << 20);
  EXPECT_TRUE(scans->at(kSheet).columns_over_bound);
  EXPECT_EQ(scans->at(kSheet).contentless_cells, uint64_t{kCells});
}

// A sheet whose column figures were dropped is planned by the used-range reductions as
// it would be with them, but for the column hoist and the cells the aggressive trim may
// keep: with no column that has a cell in every row, the Visible plan is the same, and
// the Aggressive plan differs at most by a dimension that holds every contentless cell.
TEST(ScanWorksheets, PlansOfASheetLetGoOfAreThoseItWouldHaveHad) {
  const char* const bodies[] = {
      "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" s=\"0\"/></row>"
      "<row r=\"40\"><c r=\"C40\" s=\"3\"/><c r=\"F40\" s=\"0\"><v></v></c></row>"
      "<row r=\"90\"><c r=\"H90\" s=\"0\"/><c r=\"J90\" s=\"0\"><v></v></c></row></sheetData>",
      "<cols><col min=\"2\" max=\"2\" style=\"4\"/></cols><sheetData>"
      "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"B2\" s=\"4\"/><c r=\"K2\" s=\"5\"/></row>"
      "<row r=\"30\" s=\"2\" customFormat=\"1\"><c r=\"B30\" s=\"2\"/></row>"
      "<row r=\"300\"><c r=\"B300\" s=\"4\"/><c r=\"D300\" s=\"0\"><v></v></c></row></sheetData>",
      "<sheetData><row r=\"5\"><c r=\"E5\" s=\"7\"/><c r=\"G5\"><f>1</f></c></row>"
      "<row r=\"50\"><c r=\"A50\" s=\"0\"><v></v></c><c r=\"Z50\" s=\"0\"/></row></sheetData>",
  };
  PackageLimits tiny;
  tiny.max_metadata_part_bytes = 1;  // the first entry is past it
  const BlankStyles blank{0, 2};
  const UsedRangeMode visible = UsedRangeVisible{blank};
  const UsedRangeMode aggressive = UsedRangeAggressive{};
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    TestRun run;
    auto roomy = scan_package(with_sheet(body), run, blank);
    auto tight = scan_package(with_sheet(body), run, blank, tiny);
    ASSERT_TRUE(roomy && tight);
    ASSERT_FALSE(roomy->at(kSheet).columns_over_bound);
    ASSERT_TRUE(tight->at(kSheet).columns_over_bound);
    auto visible_roomy = plan_used_range(*roomy, visible);
    auto visible_tight = plan_used_range(*tight, visible);
    ASSERT_EQ(visible_roomy.size(), 1u);
    ASSERT_EQ(visible_tight.size(), 1u);
    const WorksheetEditPlan& a = *std::get<WorksheetEdit>(visible_roomy[0]).plan;
    const WorksheetEditPlan& b = *std::get<WorksheetEdit>(visible_tight[0]).plan;
    EXPECT_EQ(b.last_row, a.last_row);
    EXPECT_EQ(b.last_column, a.last_column);
    EXPECT_EQ(b.column_hoist, a.column_hoist);
    EXPECT_EQ(b.dimension, a.dimension);
    EXPECT_EQ(b.dimension_without_empty_strings, a.dimension_without_empty_strings);

    auto aggressive_roomy = plan_used_range(*roomy, aggressive);
    auto aggressive_tight = plan_used_range(*tight, aggressive);
    ASSERT_EQ(aggressive_roomy.size(), 1u);
    ASSERT_EQ(aggressive_tight.size(), 1u);
    const WorksheetEditPlan& c = *std::get<WorksheetEdit>(aggressive_roomy[0]).plan;
    const WorksheetEditPlan& d = *std::get<WorksheetEdit>(aggressive_tight[0]).plan;
    EXPECT_EQ(d.last_row, c.last_row);
    EXPECT_EQ(d.last_column, c.last_column);
    const Extent& every = tight->at(kSheet).contentless_extent;
    ASSERT_TRUE(d.dimension);
    EXPECT_GE(d.dimension->row, std::max(c.dimension->row, every.row));
    EXPECT_GE(d.dimension->column, std::max(c.dimension->column, every.column));
  }
}

TEST(ScanWorksheets, HeartbeatAndStop) {
  std::string cells;
  for (int i = 0; i < 5000; ++i) cells += "<c r=\"A" + std::to_string(i + 1) + "\"/>";
  PackageParts p = with_sheet("<sheetData><row r=\"1\">" + cells + "</row></sheetData>");
  {
    // The one heartbeat announces how far into the sheet's bytes the scan has read.
    TestRun run;
    ASSERT_TRUE(scan_package(p, run));
    ASSERT_EQ(run.sink.steps.size(), 1u);
    EXPECT_GT(run.sink.steps[0], 0.06);
    EXPECT_LE(run.sink.steps[0], 0.15);
    EXPECT_EQ(run.last_percent, whole_percent(run.sink.steps[0]));
  }
  {
    TestRun run;
    run.stop();
    EXPECT_EQ(outcome(scan_package(p, run)), "Cancelled: ");
    EXPECT_EQ(run.sink.steps.size(), 1u);  // the heartbeat that saw the stop
  }
  // A small sheet never reaches a heartbeat, so a stop goes unseen.
  TestRun run;
  run.stop();
  EXPECT_TRUE(scan_package(minimal_workbook(), run));
  EXPECT_TRUE(run.sink.steps.empty());
}

// A workbook whose sheet names a table through its relationships part.
PackageParts with_table(const std::string& table_target, const std::string& table_part, const std::string& table_xml) {
  PackageParts p = with_sheet("<tableParts count=\"1\"><tablePart r:id=\"rId1\"/></tableParts>");
  p["xl/worksheets/_rels/sheet1.xml.rels"] = test::relationships_xml(
      {"Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/table\" Target=\"" +
       table_target + "\""});
  p[table_part] = table_xml;
  return p;
}

// The scan fills the Read stage with the bytes of all its sheets, as its heartbeats read
// them: the percents rise with the bytes and reach the stage's end with the last sheet.
// When the stage is shared with the source's inspection, the scan fills the second half.
TEST(ScanWorksheets, ProgressMovesWithTheBytesOfTheSheets) {
  std::string cells;
  for (int i = 1; i <= 20'000; ++i) cells += "<c r=\"A" + std::to_string(i) + "\"/>";
  auto rows = [&](int first) {
    std::string r;
    for (int i = first; i < first + 5; ++i) r += "<row r=\"" + std::to_string(i) + "\">" + cells + "</row>";
    return "<sheetData>" + r + "</sheetData>";
  };
  const PackageParts p = with_two_sheets(rows(1), rows(1));
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "the second half of a shared stage" : "the whole stage");
    TestRun run;
    if (shared) {
      run.ctx.meter.share(ProgressStage::Read, 2);
      run.ctx.meter.open(ProgressStage::Read, 1);  // the inspection before it
      run.ctx.meter.finish_member(1);
      run.ctx.meter.close();
      run.last_percent = 10;
    }
    ASSERT_TRUE(scan_package(p, run));
    const std::vector<double>& steps = run.sink.steps;
    ASSERT_GE(steps.size(), shared ? 4u : 9u);
    for (size_t i = 1; i < steps.size(); ++i) EXPECT_GT(steps[i], steps[i - 1]);
    EXPECT_GT(steps.front(), shared ? 0.10 : 0.05);
    EXPECT_LE(steps.back(), 0.15);
    EXPECT_GE(steps.back(), 0.14);
  }
}

TEST(ScanWorksheets, TableParts) {
  const std::string table = "<table xmlns=\"" + std::string(test::kMainNs) +
                            "\" id=\"1\" name=\"T\" displayName=\"T\" ref=\"A1:D20\"><autoFilter ref=\"A1:E21\"/>"
                            "<tableColumns count=\"1\"><tableColumn id=\"1\" name=\"a\"/></tableColumns></table>";
  {
    TestRun run;
    auto scans = scan_package(with_table("../tables/table1.xml", "xl/tables/table1.xml", table), run);
    ASSERT_TRUE(scans) << outcome(scans);
    EXPECT_EQ(scans->at(kSheet).referenced_extent, (Extent{21, 5}));
    EXPECT_FALSE(scans->at(kSheet).has_table_parts);
  }
  {
    // Not a retained table part: its extent is unknown.
    TestRun run;
    auto scans = scan_package(with_table("../other/t1.xml", "xl/other/t1.xml", table), run);
    ASSERT_TRUE(scans) << outcome(scans);
    EXPECT_EQ(scans->at(kSheet).referenced_extent, (Extent{}));
    EXPECT_TRUE(scans->at(kSheet).has_table_parts);
  }
  {
    // No relationships part for the sheet.
    WorksheetScan s = scan_body("<tableParts count=\"1\"><tablePart r:id=\"rId1\"/></tableParts>");
    EXPECT_TRUE(s.has_table_parts);
  }
  {
    TestRun run;
    auto scans = scan_package(with_table("../tables/table1.xml", "xl/tables/table1.xml",
                                         "<table ref=\"A1:B2\">"
                                         "</autoFilter></table>"),
                              run);
    EXPECT_EQ(outcome(scans), "Package: table XML in xl/tables/table1.xml: end tag does not match the open element");
  }
}

// A relationship to a table part the package does not hold leaves the sheet's tables
// unknown, as one that is not retained does.
TEST(ScanWorksheets, ATablePartThatIsAbsentIsUnknown) {
  PackageParts p = with_table("../tables/table1.xml", "xl/tables/table1.xml", "<table ref=\"A1:B2\"/>");
  p.remove("xl/tables/table1.xml");
  TestRun run;
  auto scans = scan_package(p, run);
  ASSERT_TRUE(scans) << outcome(scans);
  EXPECT_EQ(scans->at(kSheet).referenced_extent, (Extent{}));
  EXPECT_TRUE(scans->at(kSheet).has_table_parts);
}

// A UTF-16 sheet (valid XML, which the scan does not read) gets no scan, so no planner
// plans it; the other sheets are scanned as ever.
TEST(ScanWorksheets, AUtf16SheetGetsNoScan) {
  const std::string body = "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>";
  for (bool big_endian : {false, true}) {
    PackageParts p = with_two_sheets(body, body);
    p["xl/worksheets/sheet2.xml"] =
        test::utf16(std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<worksheet xmlns=\"") + test::kMainNs +
                        "\">" + body + "</worksheet>",
                    big_endian);
    TestRun run;
    auto scans = scan_package(p, run);
    ASSERT_TRUE(scans) << outcome(scans);
    EXPECT_EQ(scans->size(), 1u);
    EXPECT_TRUE(scans->contains(kSheet));
    EXPECT_EQ(scans->at(kSheet).cell_count, 1u);
  }
}

// A workbook from a second producer: a table, a rule split into two fragments, a colour
// scale and one styled empty cell past the data.
TEST(ScanWorksheets, RealWorkbookFromOpenpyxl) {
  test::TempDir dir;
  auto made = test::run_command("/usr/bin/python3 " CORVANE_SOURCE_DIR "/core/tests/fixtures/make_workbooks.py " +
                                test::shell_quote(dir.path().string()) + " formats.xlsx");
  ASSERT_EQ(made.exit_code, 0);
  auto file = File::open_read(dir / "formats.xlsx");
  ASSERT_TRUE(file);
  TestRun run;
  auto package = inspect_package(*file, PackageLimits{}, run.ctx);
  ASSERT_TRUE(package) << package.error().display();
  BlankStyles blank = analyse_styles(package->metadata_parts.at("xl/styles.xml"));
  EXPECT_TRUE(blank.contains(0));
  EXPECT_FALSE(blank.contains(1));
  auto scans = scan_worksheets(*ZipArchive::open(*file), package->parts, package->metadata_parts, blank,
                               PackageLimits{}, run.ctx);
  ASSERT_TRUE(scans) << outcome(scans);
  ASSERT_EQ(scans->size(), 1u);
  const WorksheetScan& s = scans->at(kSheet);
  EXPECT_FALSE(s.has_table_parts);
  EXPECT_EQ(s.referenced_extent, (Extent{12, 3}));
  EXPECT_EQ(s.content_extent, (Extent{12, 3}));
  EXPECT_EQ(s.dimension_extent, (Extent{20, 5}));
  EXPECT_EQ(s.written_extent, (Extent{20, 5}));
  EXPECT_EQ(s.painted_extent, (Extent{20, 5}));
  EXPECT_EQ(s.contentless_cells, 1u);
  EXPECT_EQ(s.implied_positions, 0u);
  EXPECT_EQ(s.cf_priorities, (std::vector<uint32_t>{1, 2, 3}));
  ASSERT_EQ(s.cf_blocks.size(), 3u);
  EXPECT_EQ(s.cf_blocks[0].sqref, "B2:B6");
  EXPECT_EQ(s.cf_blocks[1].sqref, "B7:B12");
  ASSERT_EQ(s.cf_blocks[0].rules.size(), 1u);
  ASSERT_EQ(s.cf_blocks[1].rules.size(), 1u);
  EXPECT_EQ(s.cf_blocks[0].rules[0].text, s.cf_blocks[1].rules[0].text);
  EXPECT_TRUE(s.cf_blocks[0].rules[0].constant_formulas);
  EXPECT_EQ(s.cf_blocks[0].rules[0].rule_type, "cellIs");
  EXPECT_EQ(s.cf_blocks[2].rules.at(0).rule_type, "colorScale");
  EXPECT_EQ(write_events(s.cf_blocks[1].events),
            "<conditionalFormatting sqref=\"B7:B12\"><cfRule type=\"cellIs\" priority=\"2\" operator=\"greaterThan\" "
            "dxfId=\"0\"><formula>5</formula></cfRule></conditionalFormatting>");
}

TEST(TableExtent, RefsOfTablesAndFilters) {
  auto e = table_extent("<x:table ref=\"B2:C5\"><x:autoFilter ref=\"B2:F3\"/><other ref=\"Z99\"/></x:table>", "t");
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, (Extent{5, 6}));
  EXPECT_EQ(outcome(table_extent("<table ref=\"A1\"", "xl/tables/Table1.xml")),
            "Package: table XML in xl/tables/Table1.xml: input ends inside a tag");
}

TEST(RecordCellKey, ContentlessCellsOnly) {
  auto cell = [](uint32_t column, uint32_t row, uint32_t style, uint8_t invisible, CellContent content = {}) {
    CellProbe probe;
    probe.column = column;
    probe.row = row;
    probe.style = style;
    probe.invisible = invisible;
    probe.content = content;
    return probe;
  };
  WorksheetScan scan;
  record_cell_key(scan, cell(3, 7, 1, 1, {.has_content = true, .has_value_element = true, .in_value_text = false}));
  EXPECT_EQ(scan.contentless_cells, 0u);
  EXPECT_TRUE(scan.column_cells.empty());
  record_cell_key(scan, cell(3, 7, 1, 1));
  record_cell_key(scan, cell(3, 4, 1, 1, {.has_content = false, .has_value_element = true, .in_value_text = false}));
  record_cell_key(scan, cell(2, 9, 6, 0));
  CellProbe bare = cell(4, 2, 0, 1, {.has_content = false, .has_value_element = true, .in_value_text = false});
  bare.bare = true;
  record_cell_key(scan, bare);
  bare.content.has_value_element = false;
  bare.row = 3;
  record_cell_key(scan, bare);
  EXPECT_EQ(scan.empty_string_cells, 2u);
  EXPECT_EQ(scan.bare_empty_string_cells, 1u);
  EXPECT_EQ(scan.bare_extent, (Extent{3, 4}));
  EXPECT_EQ(scan.contentless_cells, 5u);
  EXPECT_EQ(scan.column_cells.at(3).by_style.at(1).count, 2u);
  EXPECT_EQ(scan.column_cells.at(3).by_style.at(1).last_row, 7u);
  EXPECT_EQ(scan.column_cells.at(3).last_empty_string_row, 4u);
  EXPECT_EQ(scan.column_cells.at(3).cell_count, 0u);  // counted when the cell opens
  EXPECT_EQ(scan.empty_string_extent, (Extent{4, 4}));
  EXPECT_EQ(scan.column_cells.at(2).last_painted_row, 9u);
  EXPECT_EQ(scan.painted_extent, (Extent{9, 2}));
  EXPECT_EQ(scan.contentless_extent, (Extent{9, 4}));

  // The memory of each entry made is returned; past the bound the columns are not touched.
  WorksheetScan counted;
  EXPECT_EQ(record_cell_key(counted, cell(3, 7, 1, 0)), kHeldColumnBytes + kHeldStyleBytes + kHeldKindBytes);
  EXPECT_EQ(record_cell_key(counted, cell(3, 8, 1, 0)), 0u);
  EXPECT_EQ(record_cell_key(counted, cell(3, 9, 2, 0)), kHeldStyleBytes + kHeldKindBytes);
  CellProbe in_styled_row = cell(3, 10, 2, 0);
  in_styled_row.row_style = 5;
  EXPECT_EQ(record_cell_key(counted, in_styled_row), kHeldKindBytes);  // another kind, same style
  EXPECT_EQ(counted.column_cells.at(3).last_row_by_kind,
            (std::map<ContentlessKind, uint32_t>{{{1, std::nullopt, false}, 8},
                                                 {{2, std::nullopt, false}, 9},
                                                 {{2, 5, false}, 10}}));
  WorksheetScan let_go;
  let_go.columns_over_bound = true;
  EXPECT_EQ(record_cell_key(let_go, cell(3, 7, 1, 0)), 0u);
  EXPECT_EQ(record_cell_key(let_go, cell(5, 2, 1, 1,
                                         {.has_content = false, .has_value_element = true, .in_value_text = false})),
            0u);
  EXPECT_TRUE(let_go.column_cells.empty());
  EXPECT_EQ(let_go.contentless_cells, 2u);
  EXPECT_EQ(let_go.painted_extent, (Extent{7, 3}));
  EXPECT_EQ(let_go.empty_string_extent, (Extent{2, 5}));
  EXPECT_EQ(let_go.empty_string_cells, 1u);
}

}  // namespace
}  // namespace corvane
