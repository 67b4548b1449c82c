/*
 * Builds the on-disk corpus for equivalence tests. Each reduction workbook is written twice: once
 * as built, and once with the ZIP level set to 1. Worksheet bodies built by hand with
 * empty_string_sheet_body and the local helpers are wrapped by excel_workbook into one-sheet and
 * many-sheet packages. An openpyxl producer and a Python script then add more files.
 * write_workbook_corpus returns the workbooks found under books and then bench, or an empty list
 * as soon as either external producer fails.
 */
#include "support/workbook_corpus.h"

#include <string>
#include <utility>

#include "support/office.h"
#include "support/reduction_workbooks.h"
#include "support/temp_dir.h"
#include "support/zip_check.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Sheets on which a plan could change nothing, or only through another plan of the sheet.
std::vector<std::pair<std::string, PackageParts>> idle_sheet_workbooks() {
  // The row and sheetData are left open on purpose. Each body either closes both, or uses
  // substr(0, size - 6) to cut the trailing "</row>" so that a cell C1 can be added to row 1
  // before closing.
  const std::string data = "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>";
  const std::vector<std::pair<std::string, std::string>> bodies = {
      {"one-cell-dimension.xlsx", "<dimension ref=\"A1\"/>" + data + "</sheetData>"},
      {"no-dimension.xlsx", data + "</sheetData>"},
      {"painted-empty-cell.xlsx",
       "<dimension ref=\"A1:C1\"/>" + data.substr(0, data.size() - 6) + "<c r=\"C1\" s=\"2\"/></row></sheetData>"},
      {"formatted-empty-string.xlsx", "<dimension ref=\"A1:C1\"/>" + data.substr(0, data.size() - 6) +
                                          "<c r=\"C1\" s=\"2\" t=\"str\"><v></v></c></row></sheetData>"},
      {"blank-styled-empty-string.xlsx", "<dimension ref=\"A1:C1\"/>" + data.substr(0, data.size() - 6) +
                                             "<c r=\"C1\" s=\"1\" t=\"str\"><v></v></c></row></sheetData>"},
      {"bare-cell-in-a-merge.xlsx", "<dimension ref=\"A1:C1\"/>" + data.substr(0, data.size() - 6) +
                                        "<c r=\"C1\"/></row></sheetData><mergeCells count=\"1\">"
                                        "<mergeCell ref=\"A1:C1\"/></mergeCells>"},
  };
  std::vector<std::pair<std::string, PackageParts>> books;
  // Each body is passed as a one-element list of sheet bodies, so every book here has one sheet.
  for (const auto& [name, body] : bodies) books.emplace_back(name, excel_workbook({body}, {}));
  return books;
}

}  // namespace

// Example: rows=2, blank=1 gives dimension A1:C3, then rows 1 and 2 with A values 7 and 14 and an
// empty str cell in B, then row 3 with only a C3 cell of style 1. The dimension names column C
// even when blank is 0.
std::string empty_string_sheet_body(int rows, int blank, const std::string& tail) {
  // The dimension covers rows + blank, which is the last row written below.
  std::string body = "<dimension ref=\"A1:C" + std::to_string(rows + blank) + "\"/><sheetData>";
  for (int r = 1; r <= rows; ++r) {
    const std::string n = std::to_string(r);
    body += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + std::to_string(r * 7) + "</v></c><c r=\"B" + n +
            "\" t=\"str\"><v></v></c></row>";
  }
  // These rows hold only a styled cell with no value.
  for (int r = rows + 1; r <= rows + blank; ++r) {
    const std::string n = std::to_string(r);
    body += "<row r=\"" + n + "\"><c r=\"C" + n + "\" s=\"1\"/></row>";
  }
  return body + "</sheetData>" + tail;
}

namespace {

// Local shorthand that gives `tail` a default of empty.
std::string sheet_body(int rows, int blank, const std::string& tail = "") {
  return empty_string_sheet_body(rows, blank, tail);
}

// One conditional-formatting block over `sqref`, with a single cellIs rule "greater than 5" using
// dxfId 0 at the given priority. Calls with priorities 1 and 2 therefore give distinct rules.
std::string cf_fragment(const std::string& sqref, int priority) {
  return "<conditionalFormatting sqref=\"" + sqref + "\"><cfRule type=\"cellIs\" dxfId=\"0\" priority=\"" +
         std::to_string(priority) + "\" operator=\"greaterThan\"><formula>5</formula></cfRule></conditionalFormatting>";
}

// Workbooks of several sheets, which the engine may read side by side: sheets alike, sheets
// each with something else to take out, and sheets of which two do not read.
std::vector<std::pair<std::string, PackageParts>> many_sheet_workbooks() {
  std::vector<std::pair<std::string, PackageParts>> books;
  // Four identical sheets, each with 300 data rows and 40 blank rows.
  books.emplace_back("sheets-alike.xlsx", excel_workbook({sheet_body(300, 40), sheet_body(300, 40), sheet_body(300, 40),
                                                          sheet_body(300, 40)},
                                                         {}));
  // The sheets differ from each other: one with only data rows, one mostly blank, one with two
  // conditional-formatting blocks after sheetData, and one with a single cell and no dimension.
  books.emplace_back("sheets-apart.xlsx",
                     excel_workbook({sheet_body(500, 0), sheet_body(20, 200),
                                     sheet_body(60, 5, cf_fragment("A1:A30", 1) + cf_fragment("A31:A60", 2)),
                                     "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>"},
                                    {}));
  // Sheets over 1 MiB, which are checked while they are written when a pool can run the
  // check beside the rewrite.
  books.emplace_back("sheets-large.xlsx",
                     excel_workbook({sheet_body(15000, 30), sheet_body(200, 10),
                                     sheet_body(16000, 0, cf_fragment("A1:A30", 1) + cf_fragment("A31:A60", 2))},
                                    {}));
  // The second sheet adds a second, unclosed sheetData after a complete body. The fourth leaves
  // cell A1 and sheetData unclosed. These two are not well-formed, while the first and third are.
  books.emplace_back("sheets-broken.xlsx",
                     excel_workbook({sheet_body(100, 10), sheet_body(100, 10) + "<sheetData><row r=\"1\">",
                                     sheet_body(100, 10), "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></row>"},
                                    {}));
  return books;
}

}  // namespace

std::vector<fs::path> write_workbook_corpus(const fs::path& dir) {
  const fs::path books = dir / "books";
  fs::create_directories(books);
  for (const ReductionWorkbook& w : reduction_workbooks()) {
    write_file(books / w.file_name, w.source.build());
    // The level-1 copy comes from the same ZipBuilder that zip() returns, with only its level
    // changed, so the member order and contents match the first file.
    write_file(books / ("level1-" + w.file_name), [&] {
      ZipBuilder zip = w.source.zip();
      zip.level = 1;
      return zip.build();
    }());
  }
  for (const auto& [name, parts] : idle_sheet_workbooks()) write_file(books / name, parts.build());
  for (const auto& [name, parts] : many_sheet_workbooks()) write_file(books / name, parts.build());
  // Returns before running the benchmark script when the openpyxl producer reports failure; files
  // already written under books stay on disk.
  if (!make_openpyxl_workbooks(books)) return {};
  // The script path is joined at compile time from the CORVANE_SOURCE_DIR string macro. The bench
  // directory comes from `dir` and is shell-quoted.
  const auto made =
      run_command(std::string(kPython) + " " CORVANE_SOURCE_DIR "/core/tests/fixtures/make_bench_variants.py " +
                  shell_quote((dir / "bench").string()));
  if (made.exit_code != 0) return {};
  // Workbooks from books come first, then those from bench.
  std::vector<fs::path> corpus = workbooks_in(books);
  for (const fs::path& p : workbooks_in(dir / "bench")) corpus.push_back(p);
  return corpus;
}

}  // namespace corvane::test
