// The used-range reduction read back by LibreOffice's printing: the copy prints on the
// pages the source prints on, with the same marks. Suites whose names begin with "Office"
// run LibreOffice and carry the CTest label "libreoffice".
#include <gtest/gtest.h>

#include <filesystem>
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
using test::run_command;
using test::shell_quote;
using test::TempDir;

// A sheet of data in A1:B20 with wide columns C:E, a box drawn round the empty cells
// F1:G1, and below it, in F5:G6, empty cells in bold (a format that shows nothing), which
// the trim drops. LibreOffice prints the box of an empty column's first row only when a
// cell formatted otherwise follows it, so the source prints two pages, the second with the
// box, and the copy keeps F5:G5 for it.
test::PackageParts boxed_workbook() {
  std::string rows =
      "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c><c r=\"F1\" s=\"4\"/>"
      "<c r=\"G1\" s=\"4\"/></row>";
  for (int r = 2; r <= 20; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n + "\"><v>" +
            std::to_string(2 * r) + "</v></c>" +
            (r == 5 || r == 6 ? "<c r=\"F" + n + "\" s=\"1\"/><c r=\"G" + n + "\" s=\"1\"/>" : "") + "</row>";
  }
  test::PackageParts book = test::excel_workbook(
      {"<dimension ref=\"A1:G20\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
       "<sheetFormatPr defaultRowHeight=\"15\"/><cols><col min=\"3\" max=\"5\" width=\"40\" customWidth=\"1\"/></cols>"
       "<sheetData>" +
       rows + "</sheetData>"},
      {});
  book.replace("xl/styles.xml", "<borders count=\"1\">", "<borders count=\"2\">");
  book.replace(
      "xl/styles.xml", "</borders>",
      "<border><left style=\"thin\"><color indexed=\"64\"/></left><right style=\"thin\"><color indexed=\"64\"/>"
      "</right><top style=\"thin\"><color indexed=\"64\"/></top><bottom style=\"thin\"><color indexed=\"64\"/>"
      "</bottom><diagonal/></border></borders>");
  book.replace("xl/styles.xml", "<cellXfs count=\"4\">", "<cellXfs count=\"5\">");
  book.replace("xl/styles.xml", "</cellXfs>",
               "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"1\" xfId=\"0\" applyBorder=\"1\"/></cellXfs>");
  return book;
}

// The pages LibreOffice prints of a workbook, each rendered in grey at a low resolution
// (one PGM image each, in page order); empty when the print failed.
std::vector<std::string> printed_pages(const fs::path& workbook, const fs::path& dir) {
  test::soffice("--convert-to pdf --outdir " + shell_quote(dir.string()) + " " + shell_quote(workbook.string()));
  const fs::path pdf = dir / (workbook.stem().string() + ".pdf");
  if (!fs::exists(pdf)) return {};
  if (run_command("pdftoppm -r 30 -gray " + shell_quote(pdf.string()) + " " + shell_quote((dir / "page").string()))
          .exit_code != 0)
    return {};
  std::vector<std::string> pages;
  for (const fs::path& f : test::workbooks_in(dir))
    if (f.extension() == ".pgm") pages.push_back(test::read_file(f));
  return pages;
}

TEST(OfficeUsedRange, TheCopyPrintsThePagesAndTheBoxTheSourcePrints) {
  TempDir dir;
  for (const char* d : {"in", "out", "print-in", "print-out"}) fs::create_directories(dir / d);
  const fs::path source = dir / "in" / "boxed.xlsx";
  test::write_file(source, boxed_workbook().build());

  RunOptions options;
  options.output_dir = dir / "out";
  options.min_saving_fraction = 0;
  options.reductions = {ReductionId::UsedRange};
  WorkbookResult result;
  NullSink sink;
  process_workbook(result, source, std::move(*File::open_read(source)), dir / "out" / "boxed.xlsx", options,
                   fs::file_size(source), sink);
  ASSERT_TRUE(result.outcome.shrunk()) << test::text_of(result.outcome);
  // The bold cells past the data went, all but those that keep the box printed.
  std::string sheet;
  for (const auto& [name, bytes] : test::archive_members(test::read_file(dir / "out" / "boxed.xlsx")))
    if (name == "xl/worksheets/sheet1.xml") sheet = bytes;
  EXPECT_EQ(sheet.find("<c r=\"G6\""), std::string::npos) << sheet;

  const std::vector<std::string> printed = printed_pages(source, dir / "print-in");
  ASSERT_EQ(printed.size(), 2u);
  const std::vector<std::string> copied = printed_pages(dir / "out" / "boxed.xlsx", dir / "print-out");
  ASSERT_EQ(copied.size(), printed.size());
  for (size_t page = 0; page < printed.size(); ++page)
    EXPECT_TRUE(copied[page] == printed[page]) << "page " << page + 1;
}

}  // namespace
}  // namespace corvane
