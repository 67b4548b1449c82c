// While the scan of a large sheet still runs on a pool thread when the source's
// inspection ends, the job copies the source into the candidate, and keeps the copy only
// when the plan changes nothing. That must never show: with the copy kept or given up,
// the candidate, the savings and any failure (a stop or a write refused in the middle of
// the copy) are the ones a run without a pool gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/candidate.h"
#include "engine/copy_beside_scan.h"
#include "engine/planning.h"
#include "engine/steps.h"
#include "package/inspect.h"
#include "reductions/registry.h"
#include "support/parallel_runners.h"
#include "support/reduction_workbooks.h"
#include "support/temp_dir.h"
#include "support/test_run.h"
#include "support/workbook_builder.h"
#include "support/workbook_corpus.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Rows of two numbers: nothing any reduction removes.
std::string plain_sheet_body(int rows) {
  std::string body = "<dimension ref=\"A1:B" + std::to_string(rows) + "\"/><sheetData>";
  for (int r = 1; r <= rows; ++r) {
    const std::string n = std::to_string(r);
    body += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + std::to_string(r * 7) + "</v></c><c r=\"B" + n + "\"><v>" +
            std::to_string(r % 97) + "</v></c></row>";
  }
  return body + "</sheetData>";
}

struct Outcome {
  std::string outcome;  // the savings and the candidate's bytes, or the failure
  bool copied = false;
};

struct Setting {
  std::shared_ptr<ParallelRunner> pool;
  bool stop_in_recompression = false;
  uint64_t max_output_bytes = 0;  // 0: the default
};

Outcome run_book(const fs::path& source, const ReductionSet& selection, const Setting& setting) {
  test::TestRun wb;
  wb.options.reductions = selection;
  wb.options.pool = setting.pool;
  if (setting.max_output_bytes) wb.options.limits.max_output_bytes = setting.max_output_bytes;
  if (setting.stop_in_recompression)
    wb.sink.on_step = [&](double fraction) {
      if (fraction >= stage_start(ProgressStage::Recompress)) wb.options.stop_flag->store(true);
    };
  auto file = File::open_read(source);
  if (!file) return {"cannot open " + source.string()};
  test::TempDir dir;
  auto candidate = create_candidate(dir.path());
  if (!candidate) return {"cannot create a candidate"};
  auto checked = write_checked_candidate(*file, *candidate, wb.ctx);
  if (!checked) return {"failed: " + checked.error().display()};
  std::string text = "savings:";
  for (const ReductionSaving& s : checked->savings)
    text += " " + std::string(reduction_slug(s.id)) + "=" + std::to_string(s.bytes);
  return {text + "\n" + test::read_file(candidate->path()), checked->copied_beside_scan};
}

class CopyBesideScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sheets of a few MiB: their scan takes far longer than reading them, so a pool
    // thread is still scanning when the inspection ends.
    plain_ = dir_.path() / "plain.xlsx";
    test::write_file(plain_, test::excel_workbook({plain_sheet_body(60000), plain_sheet_body(100)}, {}).build());
    empty_ = dir_.path() / "empty.xlsx";
    test::write_file(
        empty_, test::excel_workbook({test::empty_string_sheet_body(60000, 10), plain_sheet_body(100)}, {}).build());
  }

  test::TempDir dir_;
  fs::path plain_;
  fs::path empty_;
};

const ReductionSet kEmptyStrings = {ReductionId::EmptyStrings};
const ReductionSet kAll(all_reduction_ids().begin(), all_reduction_ids().end());

TEST_F(CopyBesideScanTest, KeptOrGivenUpTheCandidateIsTheOneWithoutIt) {
  struct Case {
    const char* label;
    const fs::path* book;
    ReductionSet selection;
  };
  const std::vector<Case> cases = {{"nothing to remove: the copy is kept", &plain_, kEmptyStrings},
                                   {"nothing to remove, every reduction", &plain_, kAll},
                                   {"cells to drop: the copy is given up", &empty_, kEmptyStrings},
                                   {"cells to drop, every reduction", &empty_, kAll}};
  auto pool = std::make_shared<test::ThreadPool>(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome alone = run_book(*c.book, c.selection, {});
    ASSERT_FALSE(alone.outcome.starts_with("failed")) << alone.outcome.substr(0, 200);
    EXPECT_FALSE(alone.copied);
    // The race between the scan and the inspection is the machine's: a few tries make
    // sure the copy was made at least once.
    int copied = 0;
    for (int attempt = 0; attempt < 8 && copied < 2; ++attempt) {
      const Outcome pooled = run_book(*c.book, c.selection, {pool});
      copied += pooled.copied;
      EXPECT_TRUE(pooled.outcome == alone.outcome) << pooled.outcome.substr(0, 200);
    }
    EXPECT_GT(copied, 0);
  }
}

TEST_F(CopyBesideScanTest, AStopOrAWriteRefusedInTheCopyEndsTheWorkbookAsWithoutIt) {
  auto pool = std::make_shared<test::ThreadPool>(4);
  struct Case {
    const char* label;
    const fs::path* book;
    Setting setting;
  };
  const std::vector<Case> cases = {
      {"a stop, nothing to remove", &plain_, {nullptr, true, 0}},
      {"a stop, cells to drop", &empty_, {nullptr, true, 0}},
      {"the output limit, nothing to remove", &plain_, {nullptr, false, 64 * 1024}},
      {"the output limit, cells to drop", &empty_, {nullptr, false, 64 * 1024}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome alone = run_book(*c.book, kEmptyStrings, c.setting);
    ASSERT_TRUE(alone.outcome.starts_with("failed")) << alone.outcome.substr(0, 200);
    Setting pooled_setting = c.setting;
    pooled_setting.pool = pool;
    for (int attempt = 0; attempt < 4; ++attempt)
      EXPECT_EQ(run_book(*c.book, kEmptyStrings, pooled_setting).outcome, alone.outcome);
  }
}

// However far the copy got, one given up leaves the candidate empty for the
// recompression: here the whole source was copied before the plan came.
TEST_F(CopyBesideScanTest, ACopyGivenUpAfterItsEndLeavesTheCandidateEmpty) {
  test::TestRun wb;
  wb.options.reductions = kEmptyStrings;
  auto file = File::open_read(empty_);
  ASSERT_TRUE(file);
  auto source = inspect_source_file(*file, wb.options.limits, wb.ctx);
  ASSERT_TRUE(source) << source.error().display();
  test::TempDir dir;
  auto candidate = create_candidate(dir.path());
  ASSERT_TRUE(candidate);

  CopyBesideScan copying(candidate->file(), wb.options.limits, wb.ctx, IdleSheets::Skip);
  copying.run(source->package, source->archive);
  copying.scanned(find_in_sheets(source->package, source->archive, wb.options.limits, wb.ctx), source->package,
                  source->archive, wb.ctx);
  ASSERT_TRUE(copying.take_copy());  // ran to its end: the plan came after it
  EXPECT_GT(candidate->file().length().value_or(0), 0u);
  auto plan = copying.take_plan();
  ASSERT_TRUE(plan) << plan.error().display();
  EXPECT_FALSE(leaves_members_as_they_are(plan->edits));
  ASSERT_TRUE(copying.empty_candidate());
  EXPECT_EQ(candidate->file().length().value_or(1), 0u);
  EXPECT_EQ(candidate->file().seek(0, SEEK_CUR).value_or(1), 0u);
}

}  // namespace
}  // namespace corvane
