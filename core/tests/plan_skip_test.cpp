// The planners leave out the sheets whose plan could change nothing; that must never
// change a copy. Every workbook of the tests and a small variant of every benchmark
// workbook, under every selection that matters, gives the same candidate (or the same
// failure) with the skip as with every sheet planned.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/candidate.h"
#include "engine/steps.h"
#include "reductions/registry.h"
#include "support/office.h"
#include "support/reduction_workbooks.h"
#include "support/temp_dir.h"
#include "support/test_run.h"
#include "support/workbook_corpus.h"
#include "support/zip_check.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::PackageParts;

constexpr char kSheet[] = "xl/worksheets/sheet1.xml";

// The candidate the engine writes for `source` under `selection`, or the failure's text.
std::string candidate_of(const fs::path& source, const ReductionSet& selection, IdleSheets idle_sheets) {
  test::TestRun wb;
  wb.options.reductions = selection;
  auto file = File::open_read(source);
  if (!file) return "cannot open " + source.string();
  test::TempDir dir;
  auto candidate = create_candidate(dir.path());
  if (!candidate) return "cannot create a candidate";
  auto checked = write_checked_candidate(*file, *candidate, wb.ctx, idle_sheets);
  if (!checked) return "failed: " + checked.error().display();
  return test::read_file(candidate->path());
}

// What tells two candidates apart: the failure, or the members whose bytes differ, each
// with the text of both from the first difference on.
std::string difference(const std::string& a, const std::string& b) {
  if (a.starts_with("failed") || b.starts_with("failed")) return a.substr(0, 300) + " | " + b.substr(0, 300);
  const auto left = test::archive_members(a), right = test::archive_members(b);
  std::string text;
  for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    if (i >= left.size() || i >= right.size()) return text + " member count differs";
    if (left[i] == right[i]) continue;
    size_t at = 0;
    while (at < left[i].second.size() && at < right[i].second.size() && left[i].second[at] == right[i].second[at]) ++at;
    text += left[i].first + ": " + left[i].second.substr(at, 120) + " | " + right[i].first + ": " +
            right[i].second.substr(at, 120) + "\n";
  }
  return text.empty() ? "the members agree, the archives differ" : text;
}

// Each reduction alone, the default, all ten, and the pairs whose plans of one sheet
// merge.
std::vector<ReductionSet> selections() {
  std::vector<ReductionSet> all = {default_reductions(), {}};
  for (ReductionId id : all_reduction_ids()) {
    all.push_back({id});
    all[1].insert(id);
  }
  all.push_back({ReductionId::UsedRange, ReductionId::EmptyStrings});
  all.push_back({ReductionId::UsedRangeAggressive, ReductionId::EmptyStrings});
  all.push_back({ReductionId::UsedRange, ReductionId::UsedRangeAggressive});
  all.push_back({ReductionId::ConditionalFormats, ReductionId::EmptyStrings});
  return all;
}

std::string label(const ReductionSet& selection) {
  std::string text;
  for (ReductionId id : selection) text += std::string(text.empty() ? "" : ",") + std::string(reduction_slug(id));
  return text.empty() ? "none" : text;
}

// The candidate with the skip is the candidate without it, for every workbook of the
// corpus and every selection.
TEST(PlanSkip, LeavingOutIdleSheetsNeverChangesACopy) {
  test::TempDir dir;
  const std::vector<fs::path> corpus = test::write_workbook_corpus(dir.path());
  ASSERT_GE(corpus.size(), 40u);
  size_t written = 0;
  for (const fs::path& book : corpus) {
    for (const ReductionSet& selection : selections()) {
      SCOPED_TRACE(book.filename().string() + " with " + label(selection));
      const std::string skipped = candidate_of(book, selection, IdleSheets::Skip);
      const std::string planned = candidate_of(book, selection, IdleSheets::Plan);
      EXPECT_TRUE(skipped == planned) << difference(skipped, planned);
      if (!skipped.starts_with("failed")) ++written;
    }
  }
  // Most of the corpus is written under most selections (the hostile ones may be refused).
  EXPECT_GT(written, corpus.size() * selections().size() * 3 / 4);
}

// A column with a cell in every row, each an empty string with a fill that its column
// definition does not declare: against the sheet's own column styles every cell shows its
// fill, but the used-range plan hoists the fill into the column, after which they show
// nothing and empty-strings drops them all. The skip must not lose that drop.
TEST(PlanSkip, EmptyStringsAColumnHoistHidesAreDroppedWithTheSkip) {
  constexpr uint32_t kRows = 1'048'576;
  std::string body = "<dimension ref=\"A1:B" + std::to_string(kRows) +
                     "\"/><sheetFormatPr defaultRowHeight=\"15\"/><cols><col min=\"1\" max=\"1\" width=\"12\" "
                     "customWidth=\"1\"/></cols><sheetData><row r=\"1\"><c r=\"A1\" s=\"2\" t=\"str\"><v></v></c>"
                     "<c r=\"B1\"><v>7</v></c></row>";
  body.reserve(body.size() + size_t{kRows} * 48);
  for (uint32_t r = 2; r <= kRows; ++r) {
    const std::string n = std::to_string(r);
    body += "<row r=\"" + n + "\"><c r=\"A" + n + "\" s=\"2\" t=\"str\"><v></v></c></row>";
  }
  body += "</sheetData>";
  test::TempDir dir;
  const fs::path book = dir / "book.xlsx";
  test::write_file(book, test::excel_workbook({body}, {}).build());

  const ReductionSet selection = {ReductionId::UsedRange, ReductionId::EmptyStrings};
  const std::string skipped = candidate_of(book, selection, IdleSheets::Skip);
  ASSERT_FALSE(skipped.starts_with("failed")) << skipped;
  std::string sheet;
  for (auto& [name, bytes] : test::archive_members(skipped))
    if (name == kSheet) sheet = std::move(bytes);
  EXPECT_LT(sheet.size(), 4096u);
  EXPECT_EQ(sheet.find("t=\"str\""), std::string::npos);
  EXPECT_TRUE(skipped == candidate_of(book, selection, IdleSheets::Plan));
}

}  // namespace
}  // namespace corvane
