// Whole runs of the engine with reductions selected, read back by readers that share
// nothing with it. Each workbook made for one reduction, run with that reduction alone,
// yields a copy that holds exactly the planned changes, reads in unzip and Python's
// zipfile, credits its saving to that reduction, and shows the same in LibreOffice and
// openpyxl. The openpyxl workbooks of the fixtures, run with all ten reductions, show the
// same as well. Suites whose names begin with "Office" run LibreOffice and carry the CTest
// label "libreoffice".
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "support/engine_support.h"
#include "support/office.h"
#include "support/reduction_workbooks.h"
#include "support/temp_dir.h"
#include "support/zip_check.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::ReductionWorkbook;
using test::TempDir;

// Runs the engine on `source` into `out` with `selection` and no threshold.
WorkbookResult shrink(const fs::path& source, const fs::path& out, const ReductionSet& selection) {
  RunOptions options;
  options.output_dir = out;
  options.min_saving_fraction = 0;
  options.reductions = selection;
  WorkbookResult result;
  NullSink sink;
  process_workbook(result, source, std::move(*File::open_read(source)), out / source.filename(), options,
                   fs::file_size(source), sink);
  return result;
}

ReductionSet all_reductions() {
  const auto& ids = all_reduction_ids();
  return ReductionSet(ids.begin(), ids.end());
}

// Each reduction's workbook written into `in`, and its copy made with that reduction
// alone into `out`; the results by file name.
std::map<std::string, WorkbookResult> shrink_reduction_workbooks(const fs::path& in, const fs::path& out) {
  std::map<std::string, WorkbookResult> results;
  for (const ReductionWorkbook& w : test::reduction_workbooks()) {
    test::write_file(in / w.file_name, w.source.build());
    results.emplace(w.file_name, shrink(in / w.file_name, out, {w.reduction}));
  }
  EXPECT_EQ(test::temporaries(out), std::vector<std::string>{});
  return results;
}

TEST(ReductionCopies, EachHoldsExactlyItsPlannedChangesAndCreditsItsReduction) {
  TempDir dir;
  for (const char* d : {"in", "out", "expected"}) fs::create_directories(dir / d);
  const auto results = shrink_reduction_workbooks(dir / "in", dir / "out");
  for (const ReductionWorkbook& w : test::reduction_workbooks()) {
    SCOPED_TRACE(w.file_name);
    const WorkbookResult& r = results.at(w.file_name);
    ASSERT_TRUE(r.outcome.shrunk()) << test::text_of(r.outcome);
    const fs::path copy = dir / "out" / w.file_name;
    const std::string source_bytes = test::read_file(dir / "in" / w.file_name);
    const std::string copy_bytes = test::read_file(copy);
    EXPECT_EQ(r.after_bytes, copy_bytes.size());

    // Exactly the planned changes, member by member.
    const auto members = test::archive_members(copy_bytes);
    ASSERT_EQ(members.size(), w.copy.parts.size());
    for (size_t i = 0; i < members.size(); ++i) {
      EXPECT_EQ(members[i].first, w.copy.parts[i].first);
      EXPECT_EQ(members[i].second, w.copy.parts[i].second) << members[i].first;
    }

    // Other readers of ZIP files agree.
    auto unzip = test::unzip_test(copy);
    EXPECT_EQ(unzip.exit_code, 0) << unzip.output;
    const fs::path expected = dir / "expected" / w.file_name;
    test::write_file(expected, w.copy.build());
    const std::string listing = test::zipfile_listing(copy);
    EXPECT_NE(listing, "");
    EXPECT_EQ(listing, test::zipfile_listing(expected));

    // The drop in compressed size of the parts its edits name, credited to it alone.
    uint64_t saved = 0;
    for (const std::string& part : w.touched) {
      const uint64_t before = test::member_compressed_size(source_bytes, part);
      const uint64_t after = test::member_compressed_size(copy_bytes, part);
      ASSERT_GT(before, 0u) << part;
      if (after < before) saved += before - after;
    }
    EXPECT_GT(saved, 0u);
    EXPECT_EQ(r.savings, (std::vector<ReductionSaving>{{w.reduction, saved}}));
  }
}

// openpyxl's comparison of a copy with its source (core/tests/fixtures/compare_workbooks.py).
void expect_same_in_openpyxl(const fs::path& source, const fs::path& copy) {
  const std::string script = std::string(CORVANE_SOURCE_DIR) + "/core/tests/fixtures/compare_workbooks.py";
  auto r = test::run_command(std::string(test::kPython) + " " + test::shell_quote(script) + " " +
                             test::shell_quote(source.string()) + " " + test::shell_quote(copy.string()) + " 2>&1");
  EXPECT_EQ(r.exit_code, 0) << copy.filename() << ": " << r.output;
}

TEST(OfficeReductionCopies, EachShowsTheSameInLibreOfficeAndOpenpyxl) {
  TempDir dir;
  for (const char* d : {"in", "out", "csv-in", "csv-out"}) fs::create_directories(dir / d);
  for (const auto& [name, r] : shrink_reduction_workbooks(dir / "in", dir / "out"))
    ASSERT_TRUE(r.outcome.shrunk()) << name << ": " << test::text_of(r.outcome);

  const auto source_sheets = test::sheets_as_csv(dir / "in", dir / "csv-in");
  const auto copy_sheets = test::sheets_as_csv(dir / "out", dir / "csv-out");
  // One CSV file per sheet of every workbook.
  EXPECT_EQ(source_sheets.size(), test::reduction_workbooks().size() + 1);
  EXPECT_TRUE(source_sheets.contains("pivot-cache-records-Sheet2.csv"));
  EXPECT_EQ(copy_sheets, source_sheets);
  for (const fs::path& source : test::workbooks_in(dir / "in"))
    expect_same_in_openpyxl(source, dir / "out" / source.filename());
}

TEST(OfficeAllReductions, OpenpyxlWorkbooksShowTheSameInLibreOfficeAndOpenpyxl) {
  TempDir dir;
  for (const char* d : {"in", "out", "csv-in", "csv-out"}) fs::create_directories(dir / d);
  ASSERT_TRUE(test::make_openpyxl_workbooks(dir / "in"));
  for (const fs::path& source : test::workbooks_in(dir / "in")) {
    const WorkbookResult r = shrink(source, dir / "out", all_reductions());
    ASSERT_TRUE(r.outcome.shrunk()) << source.filename() << ": " << test::text_of(r.outcome);
    auto unzip = test::unzip_test(dir / "out" / source.filename());
    EXPECT_EQ(unzip.exit_code, 0) << unzip.output;
    EXPECT_NE(test::zipfile_listing(dir / "out" / source.filename()), "");
  }
  EXPECT_EQ(test::temporaries(dir / "out"), std::vector<std::string>{});

  const auto source_sheets = test::sheets_as_csv(dir / "in", dir / "csv-in");
  const auto copy_sheets = test::sheets_as_csv(dir / "out", dir / "csv-out");
  for (const char* sheet : {"plain-Sales.csv", "plain-Notes.csv", "used_range-Data.csv", "formats-Scores.csv"})
    EXPECT_TRUE(source_sheets.contains(sheet)) << sheet;
  EXPECT_EQ(copy_sheets, source_sheets);
  for (const fs::path& source : test::workbooks_in(dir / "in"))
    expect_same_in_openpyxl(source, dir / "out" / source.filename());
}

}  // namespace
}  // namespace corvane
