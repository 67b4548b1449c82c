// Copies of real workbooks made by other producers (openpyxl, LibreOffice) read back in
// other readers: unzip, Python's zipfile, the strict container walk, and LibreOffice,
// which must show the same cell values in the copy as in the source. The suites whose
// names begin with "Office" run LibreOffice and carry the CTest label "libreoffice".
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine.h"
#include "support/engine_support.h"
#include "support/temp_dir.h"
#include "zip_guard.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::run_command;
using test::shell_quote;
using test::TempDir;

constexpr char kPython[] = "/usr/bin/python3";

// Every member's name, size and SHA-256 as Python's zipfile reads them, after its own
// CRC test of every member.
constexpr char kZipfileListing[] = R"(
import hashlib, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
bad = z.testzip()
if bad is not None:
    sys.exit("bad member " + bad)
for i in z.infolist():
    print(i.filename, i.file_size, hashlib.sha256(z.read(i)).hexdigest())
)";

void make_openpyxl_workbooks(const fs::path& dir) {
  const std::string script = std::string(CORVANE_SOURCE_DIR) + "/core/tests/fixtures/make_workbooks.py";
  auto r = run_command(std::string(kPython) + " " + shell_quote(script) + " " + shell_quote(dir.string()));
  ASSERT_EQ(r.exit_code, 0) << r.output;
}

// LibreOffice headless with a profile of its own, so that runs never share one.
test::CommandResult soffice(const std::string& arguments) {
  TempDir profile;
  return run_command("soffice --headless -env:UserInstallation=file://" + profile.path().string() + " " + arguments +
                     " 2>&1");
}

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

std::vector<fs::path> workbooks_in(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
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

std::string zipfile_listing(const fs::path& file) {
  auto r = run_command(std::string(kPython) + " -c " + shell_quote(kZipfileListing) + " " + shell_quote(file.string()));
  EXPECT_EQ(r.exit_code, 0) << file;
  return r.output;
}

// The copy passes unzip's test, reads back in zipfile with the source's members and
// bytes, and passes our own strict container walk.
void expect_readable_copy(const fs::path& source, const fs::path& copy) {
  SCOPED_TRACE(copy.filename().string());
  auto unzip = run_command("unzip -tq " + shell_quote(copy.string()));
  EXPECT_EQ(unzip.exit_code, 0) << unzip.output;
  EXPECT_EQ(zipfile_listing(copy), zipfile_listing(source));
  File file = std::move(*File::open_read(copy));
  test::Workbook wb;
  auto layout = walk_container(file, fs::file_size(copy), PackageLimits{}, wb.ctx);
  EXPECT_TRUE(layout) << layout.error().display();
}

TEST(RealWorkbooks, CopiesReadBackInUnzipZipfileAndTheWalk) {
  TempDir dir;
  fs::create_directories(dir / "in");
  fs::create_directories(dir / "out");
  make_openpyxl_workbooks(dir / "in");
  shrink_all(dir / "in", dir / "out");
  for (const fs::path& source : workbooks_in(dir / "in")) expect_readable_copy(source, dir / "out" / source.filename());
}

// Every sheet of every workbook in `dir` as CSV: file name -> contents.
std::map<std::string, std::string> sheets_as_csv(const fs::path& dir, const fs::path& csv_dir) {
  std::string files;
  for (const fs::path& f : workbooks_in(dir)) files += " " + shell_quote(f.string());
  auto r = soffice("--convert-to " + shell_quote("csv:Text - txt - csv (StarCalc):44,34,UTF8,1,,0,false,true,false,false,false,-1") +
                   " --outdir " + shell_quote(csv_dir.string()) + files);
  std::map<std::string, std::string> sheets;
  for (const auto& e : fs::directory_iterator(csv_dir)) sheets[e.path().filename().string()] = test::read_file(e.path());
  EXPECT_FALSE(sheets.empty()) << r.output;
  return sheets;
}

TEST(OfficeRoundTrip, CopiesShowTheSameCellValuesInLibreOffice) {
  TempDir dir;
  for (const char* d : {"in", "out", "csv-in", "csv-out"}) fs::create_directories(dir / d);
  make_openpyxl_workbooks(dir / "in");
  make_libreoffice_workbook(dir / "in");
  shrink_all(dir / "in", dir / "out");
  expect_readable_copy(dir / "in" / "office.xlsx", dir / "out" / "office.xlsx");

  const auto source_sheets = sheets_as_csv(dir / "in", dir / "csv-in");
  const auto copy_sheets = sheets_as_csv(dir / "out", dir / "csv-out");
  // One CSV file per sheet of each workbook, the LibreOffice-made one among them.
  for (const char* sheet : {"office-office.csv", "plain-Sales.csv", "plain-Notes.csv", "wide-Rows.csv"})
    EXPECT_TRUE(source_sheets.contains(sheet)) << sheet;
  EXPECT_EQ(copy_sheets, source_sheets);
}

}  // namespace
}  // namespace corvane
