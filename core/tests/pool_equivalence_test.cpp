// A workbook's job may run its passes side by side on the run's pool (the worksheet scan
// beside the source's inspection, the sheets beside each other, the checks beside the
// candidate's inspection, the deflate of a member's chunks); that must never change what
// is written, credited or reported. Every workbook of the corpus, under the selections
// that reach every such pass, gives the same candidate, the same savings and the same
// failure with any pool as with none: pools of two and eight threads, one that never
// begins a task (the job runs every pass itself) and one that runs what it is given at
// once, on the job's own thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/candidate.h"
#include "engine/steps.h"
#include "reductions/registry.h"
#include "support/parallel_runners.h"
#include "support/temp_dir.h"
#include "support/test_run.h"
#include "support/workbook_corpus.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The candidate's bytes and the savings, or the failure's text.
std::string outcome_of(const fs::path& source, const ReductionSet& selection, std::shared_ptr<ParallelRunner> pool) {
  test::TestRun wb;
  wb.options.reductions = selection;
  wb.options.pool = std::move(pool);
  auto file = File::open_read(source);
  if (!file) return "cannot open " + source.string();
  test::TempDir dir;
  auto candidate = create_candidate(dir.path());
  if (!candidate) return "cannot create a candidate";
  auto checked = write_checked_candidate(*file, *candidate, wb.ctx);
  if (!checked) return "failed: " + checked.error().display();
  std::string text = "savings:";
  for (const ReductionSaving& s : checked->savings)
    text += " " + std::string(reduction_slug(s.id)) + "=" + std::to_string(s.bytes);
  return text + "\n" + test::read_file(candidate->path());
}

TEST(PoolEquivalence, AnyPoolGivesTheCopyNoPoolGives) {
  test::TempDir dir;
  const std::vector<fs::path> corpus = test::write_workbook_corpus(dir.path());
  ASSERT_GE(corpus.size(), 40u);
  const std::vector<ReductionSet> selections = {{},
                                                default_reductions(),
                                                ReductionSet(all_reduction_ids().begin(), all_reduction_ids().end())};
  struct Pool {
    const char* label;
    std::shared_ptr<ParallelRunner> pool;
  };
  auto eight = std::make_shared<test::ThreadPool>(8);
  const std::vector<Pool> pools = {{"two threads", std::make_shared<test::ThreadPool>(2)},
                                   {"eight threads", eight},
                                   {"a pool that begins nothing", std::make_shared<test::IdlePool>(8)},
                                   {"a pool that runs what it gets at once", std::make_shared<test::ReversePool>(1)}};
  size_t written = 0;
  for (const fs::path& book : corpus) {
    for (const ReductionSet& selection : selections) {
      const std::string alone = outcome_of(book, selection, nullptr);
      if (!alone.starts_with("failed")) ++written;
      for (const Pool& p : pools) {
        SCOPED_TRACE(book.filename().string() + ", " + std::to_string(selection.size()) + " reductions, " + p.label);
        const std::string pooled = outcome_of(book, selection, p.pool);
        EXPECT_TRUE(pooled == alone) << pooled.substr(0, 200) << "\n | \n" << alone.substr(0, 200);
      }
    }
  }
  EXPECT_GT(written, corpus.size() * selections.size() * 3 / 4);
  EXPECT_GT(eight->began.load(), 0u);  // passes did run beside the jobs
}

// Of several sheets that do not read, the first in member order is the one reported,
// whichever was read first.
TEST(PoolEquivalence, TheFirstSheetThatFailsIsReportedWhateverRanFirst) {
  test::TempDir dir;
  const std::vector<fs::path> corpus = test::write_workbook_corpus(dir.path());
  fs::path broken;
  for (const fs::path& p : corpus)
    if (p.filename() == "sheets-broken.xlsx") broken = p;
  ASSERT_FALSE(broken.empty());
  for (size_t threads : {size_t{0}, size_t{2}, size_t{8}}) {
    SCOPED_TRACE(threads);
    std::shared_ptr<ParallelRunner> pool;
    if (threads > 0) pool = std::make_shared<test::ThreadPool>(threads);
    const std::string outcome = outcome_of(broken, default_reductions(), pool);
    EXPECT_TRUE(outcome.starts_with("failed: invalid package: worksheet XML in xl/worksheets/sheet2.xml")) << outcome;
  }
}

}  // namespace
}  // namespace corvane
