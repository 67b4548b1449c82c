// The conditional-formats reduction read back by LibreOffice: the copy shows every cell in
// the colour the source shows it. Suites whose names begin with "Office" run LibreOffice
// and carry the CTest label "libreoffice".
#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "support/engine_support.h"
#include "support/office.h"
#include "support/reduction_workbooks.h"
#include "support/temp_dir.h"
#include "support/zip_check.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr char kSheet[] = "xl/worksheets/sheet1.xml";

// A block of one rule: cells above `limit` take differential format `dxf`.
std::string fragment(const std::string& sqref, int priority, int dxf, int limit) {
  return "<conditionalFormatting sqref=\"" + sqref + "\"><cfRule type=\"cellIs\" dxfId=\"" + std::to_string(dxf) +
         "\" priority=\"" + std::to_string(priority) + "\" operator=\"greaterThan\"><formula>" + std::to_string(limit) +
         "</formula></cfRule></conditionalFormatting>";
}

// Differential format 0 paints red, 1 yellow.
test::PackageParts red_and_yellow(test::PackageParts book) {
  book.replace("xl/styles.xml",
               "<dxfs count=\"1\"><dxf><font><color rgb=\"FF9C0006\"/></font><fill><patternFill>"
               "<bgColor rgb=\"FFFFC7CE\"/></patternFill></fill></dxf></dxfs>",
               "<dxfs count=\"2\"><dxf><fill><patternFill><bgColor rgb=\"FFFF0000\"/></patternFill></fill></dxf>"
               "<dxf><fill><patternFill><bgColor rgb=\"FFFFFF00\"/></patternFill></fill></dxf></dxfs>");
  return book;
}

// Runs the conditional-formats reduction alone on `source`, writing `copy`.
WorkbookResult merge_formats(const fs::path& source, const fs::path& copy) {
  RunOptions options;
  options.output_dir = copy.parent_path();
  options.min_saving_fraction = 0;
  options.reductions = {ReductionId::ConditionalFormats};
  WorkbookResult result;
  NullSink sink;
  process_workbook(result, source, std::move(*File::open_read(source)), copy, options, fs::file_size(source), sink);
  return result;
}

// Column A is painted red by one rule split in two fragments (priorities 1 and 2) and
// yellow by another rule of priority 2 that stands before the second fragment: on A2 the
// two tie and the yellow one, first in the document, wins. Column B holds a rule split
// in two fragments that nothing else ranks near, which merges.
test::PackageParts tied_workbook() {
  std::string rows;
  for (int r = 1; r <= 4; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>10</v></c><c r=\"B" + n + "\"><v>10</v></c></row>";
  }
  const std::string blocks = fragment("A1", 1, 0, 5) + fragment("A1:A4", 2, 1, 1) + fragment("A2", 2, 0, 5) +
                             fragment("B1:B2", 3, 0, 8) + fragment("B3:B4", 4, 0, 8);
  test::PackageParts book =
      test::excel_workbook({"<dimension ref=\"A1:B4\"/><sheetData>" + rows + "</sheetData>" + blocks}, {});
  return red_and_yellow(std::move(book));
}

TEST(OfficeConditionalFormats, AMergeKeepsTheColourOfEveryCellWhereAnotherRuleTiesWithAFragment) {
  TempDir dir;
  for (const char* d : {"in", "out", "html-in", "html-out"}) fs::create_directories(dir / d);
  const fs::path source = dir / "in" / "tied.xlsx";
  test::write_file(source, tied_workbook().build());

  const WorkbookResult result = merge_formats(source, dir / "out" / "tied.xlsx");
  ASSERT_TRUE(result.outcome.shrunk()) << test::text_of(result.outcome);

  // Column B's fragments became one; column A's stayed apart.
  std::string sheet;
  for (const auto& [name, bytes] : test::archive_members(test::read_file(dir / "out" / "tied.xlsx")))
    if (name == kSheet) sheet = bytes;
  EXPECT_NE(sheet.find("sqref=\"B1:B4\""), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("sqref=\"A2\""), std::string::npos) << sheet;

  const std::string shown = test::cell_colours(source, dir / "html-in");
  EXPECT_EQ(shown, "#FF0000 #FF0000 \n#FFFF00 #FF0000 \n#FFFF00 #FF0000 \n#FFFF00 #FF0000 \n");
  EXPECT_EQ(test::cell_colours(dir / "out" / "tied.xlsx", dir / "html-out"), shown);
}

// Column A is painted red by one rule split in two fragments, A1:A10 and A11:A20, and
// yellow on A11:A20 by another rule that stands between them in the document and ranks
// after them. LibreOffice lets the block first in the document win where two share a cell;
// merging the fragments into the first one's place would put the red rule before the
// yellow one on A11:A20, so they stay apart.
test::PackageParts overlapped_workbook() {
  std::string rows;
  for (int r = 1; r <= 20; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>10</v></c></row>";
  }
  const std::string blocks = fragment("A1:A10", 1, 0, 5) + fragment("A11:A20", 3, 1, 1) + fragment("A11:A20", 2, 0, 5);
  test::PackageParts book =
      test::excel_workbook({"<dimension ref=\"A1:A20\"/><sheetData>" + rows + "</sheetData>" + blocks}, {});
  return red_and_yellow(std::move(book));
}

TEST(OfficeConditionalFormats, FragmentsStayApartWhereAMergeWouldPassABlockThatSharesTheirCells) {
  TempDir dir;
  for (const char* d : {"in", "out", "html-in", "html-out"}) fs::create_directories(dir / d);
  const fs::path source = dir / "in" / "overlapped.xlsx";
  test::write_file(source, overlapped_workbook().build());

  const fs::path copy = dir / "out" / "overlapped.xlsx";
  const WorkbookResult result = merge_formats(source, copy);
  ASSERT_TRUE(result.outcome.shrunk()) << test::text_of(result.outcome);

  // LibreOffice shows A11:A20 yellow, the block first in the document winning (Excel, by
  // priority, shows them red); merged, they would turn red.
  std::string colours;
  for (int r = 1; r <= 20; ++r) colours += r <= 10 ? "#FF0000 \n" : "#FFFF00 \n";
  const std::string shown = test::cell_colours(source, dir / "html-in");
  EXPECT_EQ(shown, colours);
  EXPECT_EQ(test::cell_colours(copy, dir / "html-out"), shown);
}

}  // namespace
}  // namespace corvane
