// Copies of real workbooks made by other producers (openpyxl, LibreOffice) read back in
// other readers: unzip, Python's zipfile, the strict container walk, and LibreOffice,
// which must show the same cell values in the copy as in the source. The suites whose
// names begin with "Office" run LibreOffice and carry the CTest label "libreoffice".
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/engine.h"
#include "support/engine_support.h"
#include "support/office.h"
#include "support/temp_dir.h"
#include "zip/walk.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::run_command;
using test::sheets_as_csv;
using test::shell_quote;
using test::soffice;
using test::TempDir;
using test::workbooks_in;
using test::zipfile_listing;

// A workbook made by LibreOffice from a CSV file.
void make_libreoffice_workbook(const fs::path& dir) {
  TempDir scratch;
  std::string csv = "name,amount,when,share\n";
  for (int i = 1; i <= 400; ++i)
    csv += "item " + std::to_string(i % 23) + "," + std::to_string(i * 3) + ".25,2024-0" + std::to_string(1 + i % 9) +
           "-1" + std::to_string(i % 10) + "," + std::to_string(i % 7) + "%\n";
  test::write_file(scratch / "office.csv", csv);
  auto r = soffice("--convert-to xlsx --outdir " + shell_quote(dir.string()) + " " +
                   shell_quote((scratch / "office.csv").string()));
  ASSERT_TRUE(fs::exists(dir / "office.xlsx")) << r.output;
}

// Runs the engine on every workbook of `in`, writing into `out`, with no threshold.
void shrink_all(const fs::path& in, const fs::path& out) {
  RunOptions options;
  options.output_dir = out;
  options.min_saving_fraction = 0;
  for (const fs::path& source : workbooks_in(in)) {
    SCOPED_TRACE(source.filename().string());
    WorkbookResult result;
    NullSink sink;
    process_workbook(result, source, std::move(*File::open_read(source)), out / source.filename(), options,
                     fs::file_size(source), sink);
    ASSERT_TRUE(result.outcome.shrunk()) << result.outcome.name() << " " << result.outcome.failed()->error;
    ASSERT_EQ(result.after_bytes, fs::file_size(out / source.filename()));
  }
  for (const auto& e : fs::directory_iterator(out)) EXPECT_FALSE(e.path().filename().string().starts_with(".tmp"));
}

// The copy passes unzip's test, reads back in zipfile with the source's members and
// bytes, and passes our own strict container walk.
void expect_readable_copy(const fs::path& source, const fs::path& copy) {
  SCOPED_TRACE(copy.filename().string());
  auto unzip = test::unzip_test(copy);
  EXPECT_EQ(unzip.exit_code, 0) << unzip.output;
  EXPECT_NE(zipfile_listing(copy), "");
  EXPECT_EQ(zipfile_listing(copy), zipfile_listing(source));
  File file = std::move(*File::open_read(copy));
  test::TestRun wb;
  auto layout = walk_container(file, fs::file_size(copy), PackageLimits{}, wb.ctx);
  EXPECT_TRUE(layout) << layout.error().display();
}

TEST(RealWorkbooks, CopiesReadBackInUnzipZipfileAndTheWalk) {
  TempDir dir;
  fs::create_directories(dir / "in");
  fs::create_directories(dir / "out");
  ASSERT_TRUE(test::make_openpyxl_workbooks(dir / "in"));
  shrink_all(dir / "in", dir / "out");
  for (const fs::path& source : workbooks_in(dir / "in")) expect_readable_copy(source, dir / "out" / source.filename());
}

TEST(OfficeRoundTrip, CopiesShowTheSameCellValuesInLibreOffice) {
  TempDir dir;
  for (const char* d : {"in", "out", "csv-in", "csv-out"}) fs::create_directories(dir / d);
  ASSERT_TRUE(test::make_openpyxl_workbooks(dir / "in"));
  make_libreoffice_workbook(dir / "in");
  shrink_all(dir / "in", dir / "out");
  expect_readable_copy(dir / "in" / "office.xlsx", dir / "out" / "office.xlsx");

  const auto source_sheets = sheets_as_csv(dir / "in", dir / "csv-in");
  const auto copy_sheets = sheets_as_csv(dir / "out", dir / "csv-out");
  ASSERT_FALSE(source_sheets.empty());
  // One CSV file per sheet of each workbook, the LibreOffice-made one among them.
  for (const char* sheet : {"office-office.csv", "plain-Sales.csv", "plain-Notes.csv", "wide-Rows.csv"})
    EXPECT_TRUE(source_sheets.contains(sheet)) << sheet;
  EXPECT_EQ(copy_sheets, source_sheets);
}

}  // namespace
}  // namespace corvane
