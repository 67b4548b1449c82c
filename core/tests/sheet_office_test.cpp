// A real workbook made by openpyxl, its sheet rewritten by a plan like the used-range
// reduction's (empty cells past the data dropped where their style shows nothing, the
// column style of E hoisted, the dimension set) and verified; then read back by
// LibreOffice, which must show the same values, and by openpyxl, which must find every
// cell that shows something where it was, with the same style. Suites whose names begin
// with "Office" run LibreOffice and carry the CTest label "libreoffice".
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "engine/candidate.h"
#include "package/inspect.h"
#include "platform/fs.h"
#include "platform/limited_output.h"
#include "sheet/rewrite.h"
#include "sheet/scan.h"
#include "sheet/styles.h"
#include "sheet/verify.h"
#include "support/metadata_fixtures.h"
#include "support/office.h"
#include "support/reduction_workbooks.h"
#include "support/temp_dir.h"
#include "xml/reader.h"
#include "zip/reader.h"
#include "zip/writer.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::outcome;
using test::run_command;
using test::shell_quote;
using test::TempDir;

constexpr char kPython[] = "/usr/bin/python3";
constexpr char kSheet[] = "xl/worksheets/sheet1.xml";

class EntrySource final : public ByteSource {
 public:
  explicit EntrySource(ZipEntryStream stream) : stream_(std::move(stream)) {}
  Result<size_t> read(char* buf, size_t n) override { return stream_.read(buf, n); }

 private:
  ZipEntryStream stream_;
};

std::string read_member(const ZipArchive& archive, std::string_view name) {
  auto entry = archive.open_entry_by_name(name);
  if (!entry) return {};
  std::string bytes(entry->info().uncompressed_size, '\0');
  if (!entry->read_exact(bytes.data(), bytes.size())) return {};
  return bytes;
}

// Copies every member of `source` into a new workbook at `output`, the sheet rewritten.
Status write_copy(const ZipArchive& source, const WorksheetEditPlan& plan, const WorksheetScan& scan,
                  const fs::path& output, RunContext& ctx) {
  auto candidate = create_candidate(output.parent_path());
  if (!candidate) return fail(candidate.error());
  {
    LimitedOutput out(candidate->file(), uint64_t{1} << 30);
    ZipWriter writer(out);
    for (const CentralEntry& info : source.entries()) {
      TRY(writer.start_file(info.name, {}));
      TRY_ASSIGN(ZipEntryStream stream, source.open_entry_by_name(info.name));
      if (info.name == kSheet) {
        EntrySource in(std::move(stream));
        TRY(rewrite_worksheet(in, writer, plan, scan, kSheet, ctx.options.limits, ctx));
      } else {
        std::string bytes(info.uncompressed_size, '\0');
        TRY(stream.read_exact(bytes.data(), bytes.size()));
        TRY(writer.write(bytes));
      }
    }
    TRY(writer.finish());
  }
  if (!publish(*candidate, output)) return fail(CoreError::other("publish failed"));
  return ok();
}

test::CommandResult soffice(const std::string& arguments) {
  TempDir profile;
  return run_command("soffice --headless -env:UserInstallation=file://" + profile.path().string() + " " + arguments +
                     " 2>&1");
}

std::string sheet_as_csv(const fs::path& workbook, const fs::path& csv_dir) {
  auto r = soffice("--convert-to " +
                   shell_quote("csv:Text - txt - csv (StarCalc):44,34,UTF8,1,,0,false,true,false,false,false,-1") +
                   " --outdir " + shell_quote(csv_dir.string()) + " " + shell_quote(workbook.string()));
  fs::path csv = csv_dir / (workbook.stem().string() + "-Data.csv");
  EXPECT_TRUE(fs::exists(csv)) << r.output;
  return fs::exists(csv) ? test::read_file(csv) : std::string();
}

// openpyxl's view: every cell of the copy stands where it stood in the source with the
// same value and style; every source cell the copy lacks is empty and has neither a
// fill nor a border; column E declares the italic style of its dropped cells.
constexpr char kOpenpyxlCheck[] = R"(
import sys
from openpyxl import load_workbook
src = load_workbook(sys.argv[1])["Data"]
out = load_workbook(sys.argv[2])["Data"]
kept = {c.coordinate: c for row in out.iter_rows() for c in row if c.has_style or c.value is not None}
dropped = 0
for row in src.iter_rows():
    for c in row:
        if not c.has_style and c.value is None:
            continue
        o = kept.get(c.coordinate)
        if o is not None:
            assert o.value == c.value and o.style_id == c.style_id, c.coordinate
            continue
        assert c.value is None, c.coordinate
        assert c.fill.fill_type is None, c.coordinate
        assert not any(getattr(c.border, s).style for s in ("left", "right", "top", "bottom")), c.coordinate
        dropped += 1
assert out.column_dimensions["E"].font.italic
assert out.column_dimensions["E"].width > 0
print(dropped, out.calculate_dimension())
)";

TEST(OfficeWorksheetRewrite, AUsedRangeRewriteShowsTheSameInLibreOfficeAndOpenpyxl) {
  TempDir dir;
  for (const char* d : {"in", "out", "csv-in", "csv-out"}) fs::create_directories(dir / d);
  const std::string script = std::string(CORVANE_SOURCE_DIR) + "/core/tests/fixtures/make_workbooks.py";
  auto made = run_command(std::string(kPython) + " " + shell_quote(script) + " " + shell_quote((dir / "in").string()) +
                          " used_range.xlsx");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const fs::path source_path = dir / "in" / "used_range.xlsx";
  const fs::path copy_path = dir / "out" / "used_range.xlsx";

  auto source_file = File::open_read(source_path);
  ASSERT_TRUE(source_file);
  auto source = ZipArchive::open(*source_file);
  ASSERT_TRUE(source);

  // What the used-range reduction plans for this sheet: data up to D30, column E's
  // empty italic cells (style 1) hoisted into the column, the painted B120 and H5 kept.
  WorksheetEditPlan plan;
  plan.part_name = kSheet;
  plan.used_range = UsedRangeVisible{analyse_styles(read_member(*source, "xl/styles.xml"))};
  plan.last_row = 30;
  plan.last_column = 4;
  plan.column_hoist = {{5, 1}};
  plan.dimension = CellCorner{8, 120};
  ASSERT_FALSE(std::get<UsedRangeVisible>(*plan.used_range).blank_styles.empty());

  // The sheet's own scan, as the engine makes it.
  test::TestRun run;
  auto package = inspect_package(*source_file, PackageLimits{}, run.ctx);
  ASSERT_TRUE(package) << package.error().display();
  auto scans = scan_worksheets(*ZipArchive::open(*source_file), package->parts, package->metadata_parts,
                               std::get<UsedRangeVisible>(*plan.used_range).blank_styles, PackageLimits{}, run.ctx);
  ASSERT_TRUE(scans) << scans.error().display();
  const WorksheetScan& scan = scans->at(kSheet);
  EXPECT_EQ(scan.implied_positions, 0u);
  EXPECT_EQ(scan.content_extent, (Extent{30, 4}));

  ASSERT_EQ(outcome(write_copy(*source, plan, scan, copy_path, run.ctx)), "ok");

  auto copy_file = File::open_read(copy_path);
  ASSERT_TRUE(copy_file);
  auto copy = ZipArchive::open(*copy_file);
  ASSERT_TRUE(copy);
  {
    auto source_entry = source->open_entry_by_name(kSheet);
    auto copy_entry = copy->open_entry_by_name(kSheet);
    ASSERT_TRUE(source_entry && copy_entry);
    EXPECT_LT(copy_entry->info().uncompressed_size * 3, source_entry->info().uncompressed_size);
    EntrySource source_bytes(std::move(*source_entry));
    EntrySource copy_bytes(std::move(*copy_entry));
    XmlReader source_reader(source_bytes);
    XmlReader copy_reader(copy_bytes);
    EXPECT_EQ(outcome(
                  verify_worksheet(source_reader, copy_reader, plan, scan, kSheet, run.ctx.options.limits, run.ctx)),
              "ok");
  }
  std::string sheet = read_member(*copy, kSheet);
  EXPECT_NE(sheet.find("<dimension ref=\"A1:H120\"/>"), std::string::npos);
  EXPECT_NE(sheet.find("<cols><col min=\"5\" max=\"5\" width=\"10\" style=\"1\"/></cols><sheetData>"),
            std::string::npos);

  auto checked = run_command(std::string(kPython) + " -c " + shell_quote(kOpenpyxlCheck) + " " +
                             shell_quote(source_path.string()) + " " + shell_quote(copy_path.string()) + " 2>&1");
  EXPECT_EQ(checked.exit_code, 0) << checked.output;

  std::string source_csv = sheet_as_csv(source_path, dir / "csv-in");
  std::string copy_csv = sheet_as_csv(copy_path, dir / "csv-out");
  EXPECT_NE(source_csv.find("item 29,29,36.25,x"), std::string::npos) << source_csv;
  EXPECT_EQ(copy_csv, source_csv);

  // Column E, now defined, shows as wide as before, and so does every other column.
  for (const char* d : {"ods-in", "ods-out"}) fs::create_directories(dir / d);
  auto source_widths = test::column_widths(dir / "in", dir / "ods-in", 8);
  auto copy_widths = test::column_widths(dir / "out", dir / "ods-out", 8);
  ASSERT_EQ(source_widths["used_range"].size(), 8u);
  EXPECT_EQ(copy_widths["used_range"], source_widths["used_range"]);
}

// A column that takes a hoisted style gets a definition of its own. It must show exactly
// as wide as it did: a column a `col` defines keeps that width; any other takes the
// sheet's declared default width. Without one that width comes from the default font as
// the application draws it, so the hoist is refused rather than guessed; LibreOffice then
// shows a column 9.140625 wide either a little (no format declared) or far (baseColWidth
// 20) narrower than before.
TEST(OfficeColumnHoist, AHoistedColumnShowsAtTheWidthItShowed) {
  struct Case {
    const char* name;
    std::string before_sheet_data;
    bool refused;
  } cases[] = {
      {"declared", "<sheetFormatPr baseColWidth=\"20\" defaultColWidth=\"20\" defaultRowHeight=\"15\"/>", false},
      {"declared-others-defined",
       "<sheetFormatPr defaultColWidth=\"12.5\" defaultRowHeight=\"15\"/><cols><col min=\"1\" max=\"2\" width=\"30\" "
       "customWidth=\"1\"/></cols>",
       false},
      {"defined",
       "<sheetFormatPr baseColWidth=\"20\" defaultRowHeight=\"15\"/><cols><col min=\"3\" max=\"4\" width=\"14\" "
       "customWidth=\"1\"/></cols>",
       false},
      {"base-only", "<sheetFormatPr baseColWidth=\"20\" defaultRowHeight=\"15\"/>", true},
      {"nothing-declared", "<sheetFormatPr defaultRowHeight=\"15\"/>", true},
  };
  TempDir dir;
  for (const char* d : {"in", "out", "ods-in", "ods-out"}) fs::create_directories(dir / d);
  std::string rows;
  for (int r = 1; r <= 5; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r) +
            "</v></c><c r=\"C" + std::to_string(r) + "\" s=\"2\"/></row>";
  WorksheetEditPlan plan;
  plan.part_name = kSheet;
  plan.column_hoist = {{3, 2}};
  test::TestRun run;
  for (const Case& c : cases) {
    test::PackageParts parts = test::excel_workbook({"<dimension ref=\"A1:C5\"/>" + c.before_sheet_data +
                                                     "<sheetData>" + rows + "</sheetData>"},
                                                    {});
    const fs::path source_path = dir / "in" / (std::string(c.name) + ".xlsx");
    test::write_file(source_path, parts.build());
    auto source_file = File::open_read(source_path);
    ASSERT_TRUE(source_file);
    auto source = ZipArchive::open(*source_file);
    ASSERT_TRUE(source);
    std::string written = outcome(write_copy(*source, plan, {}, dir / "out" / source_path.filename(), run.ctx));
    const std::string refused = "Verification: hoisted column 3 has no definition and the sheet no exact default width";
    EXPECT_EQ(written, c.refused ? refused : "ok") << c.name;
  }
  auto source_widths = test::column_widths(dir / "in", dir / "ods-in", 6);
  auto copy_widths = test::column_widths(dir / "out", dir / "ods-out", 6);
  for (const Case& c : cases) {
    ASSERT_EQ(source_widths[c.name].size(), 6u) << c.name;
    if (!c.refused || copy_widths.contains(c.name)) {
      EXPECT_EQ(copy_widths[c.name], source_widths[c.name]) << c.name;
    }
  }
  // The sheets do differ: baseColWidth 20 widens every column that no col defines.
  EXPECT_NE(source_widths["base-only"][2], source_widths["nothing-declared"][2]);
}

}  // namespace
}  // namespace corvane
