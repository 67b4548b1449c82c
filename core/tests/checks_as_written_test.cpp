// The hand-over of a rewrite's bytes to a check that runs beside it, and the checks made
// that way: the writer is never held by a reader that has not begun, a reader on the
// writer's own thread, one that stops early or a writer that fails; a check's outcome
// stands in the place of the check after the candidate's inspection only when the
// candidate holds exactly the bytes it read.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "base/byte_pipe.h"
#include "base/hash.h"
#include "engine/checks.h"
#include "engine/checks_as_written.h"
#include "engine/planning.h"
#include "engine/recompress.h"
#include "package/inspect.h"
#include "platform/fs.h"
#include "support/parallel_runners.h"
#include "support/reduction_workbooks.h"
#include "support/temp_dir.h"
#include "support/test_run.h"
#include "support/workbook_corpus.h"

namespace corvane {
namespace {

constexpr char kSheet[] = "xl/worksheets/sheet1.xml";

std::string noise(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>('a' + gen() % 26);
  return s;
}

// Everything a reader gets from the pipe, up to its end or its first error.
std::string read_all(BytePipe& pipe, size_t piece = 1000) {
  std::string got;
  std::string buf(piece, '\0');
  for (;;) {
    auto n = pipe.read(buf.data(), buf.size());
    if (!n || *n == 0) return got;
    got.append(buf.data(), *n);
  }
}

TEST(BytePipe, AReaderOnAnotherThreadGetsEveryByteInOrderWhileTheWriterWaitsForIt) {
  const std::string bytes = noise(3'000'000, 1);
  BytePipe pipe(4096, 3);
  std::string got;
  std::atomic<bool> begun{false};
  std::thread reader([&] {
    begun = pipe.begin_reading();
    begun.notify_all();
    if (begun) got = read_all(pipe, 777);
  });
  begun.wait(false);
  std::mt19937 gen(2);
  bool fed = true;
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = std::min<size_t>(gen() % 10000, bytes.size() - at);
    fed = pipe.write(std::string_view(bytes).substr(at, n)) && fed;
    at += n;
  }
  pipe.close();
  reader.join();
  EXPECT_TRUE(fed);
  EXPECT_TRUE(got == bytes);
}

TEST(BytePipe, TheWriterIsNeverHeldAndTheReaderNeverWaitsForever) {
  const std::string bytes = noise(100'000, 3);
  struct Case {
    const char* label;
    // What happens before the writer writes `bytes` (on the writer's thread).
    std::function<void(BytePipe&)> before;
    bool writes_reach_a_reader;
    bool begins_after;  // a reader that begins once the writer is done
  };
  const std::vector<Case> cases = {
      {"no reader begins: the writer gives it up once the pipe is full", [](BytePipe&) {}, false, false},
      {"a reader on the writer's thread is refused at once", [](BytePipe& p) { EXPECT_FALSE(p.begin_reading()); },
       false, false},
      {"a reader that stopped",
       [](BytePipe& p) {
         std::thread([&] {
           EXPECT_TRUE(p.begin_reading());
           p.stop_reading();
         }).join();
       },
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BytePipe pipe(1024, 4);
    c.before(pipe);
    bool fed = true;
    for (size_t at = 0; at < bytes.size(); at += 500) fed = pipe.write(std::string_view(bytes).substr(at, 500)) && fed;
    pipe.close();
    EXPECT_EQ(fed, c.writes_reach_a_reader);
    EXPECT_EQ(pipe.begin_reading(), c.begins_after);
  }
}

TEST(BytePipe, WhatAClosedPipeHoldsIsReadOnAnyThreadAndAnAbandonedOneFailsItsReader) {
  {
    BytePipe pipe(1024, 8);
    EXPECT_TRUE(pipe.write("a few bytes"));
    pipe.close();
    EXPECT_TRUE(pipe.begin_reading());  // the writer's thread, once it is done
    EXPECT_EQ(read_all(pipe), "a few bytes");
  }
  {
    BytePipe pipe(1024, 8);
    size_t got = 0;
    bool failed = false;
    std::thread reader([&] {
      ASSERT_TRUE(pipe.begin_reading());
      std::string buf(64, '\0');
      // Reads the one block handed over, then waits until the writer abandons the pipe.
      for (;;) {
        auto n = pipe.read(buf.data(), buf.size());
        if (!n) {
          failed = true;
          return;
        }
        if (*n == 0) return;
        got += *n;
      }
    });
    EXPECT_TRUE(pipe.write(std::string(2048, 'x')));  // the second block is still being filled
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pipe.abandon();
    reader.join();
    EXPECT_EQ(got, 1024u);
    EXPECT_TRUE(failed);
  }
}

// A workbook whose one sheet, over 1 MiB, holds empty strings; inspected and planned with
// empty-strings selected, on `pool`.
struct LargeSheet {
  test::TempDir dir;
  std::filesystem::path path = dir / "book.xlsx";
  test::TestRun wb;
  File file;
  std::optional<InspectedFile> inspected;
  std::optional<WorkbookPlan> plan;
  std::filesystem::path candidate_path = dir / ".tmpAAAAAA";
  File candidate;

  explicit LargeSheet(std::shared_ptr<ParallelRunner> pool) {
    test::write_file(path, test::excel_workbook({test::empty_string_sheet_body(15000, 10)}, {}).build());
    file = std::move(*File::open_read(path));
    wb.options.reductions = {ReductionId::EmptyStrings};
    wb.options.pool = std::move(pool);
    auto read = inspect_source_file(file, PackageLimits{}, wb.ctx);
    EXPECT_TRUE(read) << read.error().display();
    inspected.emplace(std::move(*read));
    auto planned = plan_workbook(*inspected, PackageLimits{}, wb.ctx);
    EXPECT_TRUE(planned) << planned.error().display();
    plan.emplace(std::move(*planned));
    EXPECT_TRUE(plan->edits.worksheet_plans.contains(kSheet));
    candidate = std::move(*create_new_file(candidate_path));
  }

  // The candidate written, with the sheet's check beside its rewrite; the outcomes of the
  // checks made so.
  WrittenChecks write() {
    ChecksAsWritten checks(inspected->archive, *plan, candidate_limits(PackageLimits{}), wb.ctx);
    auto written = recompress_members(inspected->archive, inspected->package.parts, plan->edits, plan->scans, candidate,
                                      PackageLimits{}, wb.ctx, &checks);
    EXPECT_TRUE(written) << written.error().display();
    return checks.take();
  }

  Result<InspectedFile> check(const WrittenChecks& as_written) {
    return check_candidate(*inspected, candidate, *plan, candidate_limits(PackageLimits{}), wb.ctx, as_written);
  }
};

TEST(ChecksAsWritten, ASheetIsCheckedWhileItIsWrittenOnlyWhenAPoolThreadTakesTheCheck) {
  struct Case {
    const char* label;
    std::shared_ptr<ParallelRunner> pool;
    bool checked_as_written;
  };
  const std::vector<Case> cases = {
      {"no pool", nullptr, false},
      {"a pool of one thread", std::make_shared<test::ThreadPool>(1), false},
      {"a pool that begins nothing", std::make_shared<test::IdlePool>(8), false},
      {"two threads", std::make_shared<test::ThreadPool>(2), false},
      {"four threads", std::make_shared<test::ThreadPool>(4), false},
      {"five threads", std::make_shared<test::ThreadPool>(5), true},
      {"eight threads", std::make_shared<test::ThreadPool>(8), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A pool thread on a loaded machine may begin the check too late, once the pipe is
    // full: the sheet is then checked after the inspection. A few tries tell a pool
    // that can take the check from one that never does.
    std::optional<LargeSheet> book;
    WrittenChecks outcomes;
    for (int attempt = 0; attempt < (c.checked_as_written ? 5 : 1); ++attempt) {
      book.emplace(c.pool);
      outcomes = book->write();
      if (outcomes.contains(kSheet)) break;
    }
    EXPECT_EQ(outcomes.contains(kSheet), c.checked_as_written);
    auto checked = book->check(outcomes);
    ASSERT_TRUE(checked) << checked.error().display();
    if (!c.checked_as_written) continue;
    const WrittenCheck& outcome = outcomes.at(kSheet);
    EXPECT_TRUE(outcome.status) << outcome.status.error().display();
    for (const PartEntry& part : checked->package.parts) {
      if (part.name != kSheet) continue;
      EXPECT_EQ(outcome.size, part.size);
      EXPECT_EQ(outcome.digest, part.digest);
    }
  }
}

// The outcome of a check made while the sheet was written stands in the place of the
// check only for the very bytes the candidate holds: a planted failure is reported when
// its size and digest are the candidate's, and the sheet is read from the candidate (and
// passes) when they are not.
TEST(ChecksAsWritten, AnOutcomeCountsOnlyForTheBytesTheCandidateHolds) {
  LargeSheet book(nullptr);
  ASSERT_TRUE(book.write().empty());
  auto checked = book.check({});
  ASSERT_TRUE(checked) << checked.error().display();
  const PartEntry* sheet = nullptr;
  for (const PartEntry& part : checked->package.parts)
    if (part.name == kSheet) sheet = &part;
  ASSERT_NE(sheet, nullptr);
  const std::string planted = "verification failed: planted";
  struct Case {
    const char* label;
    uint64_t size;
    std::string digest;
    bool reported;
  };
  const std::vector<Case> cases = {
      {"the candidate's bytes", sheet->size, sheet->digest, true},
      {"another digest", sheet->size, blake3_hex("other"), false},
      {"another size", sheet->size + 1, sheet->digest, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WrittenChecks outcomes;
    outcomes.emplace(kSheet, WrittenCheck{fail(CoreError::verification("planted")), c.size, c.digest});
    auto r = book.check(outcomes);
    EXPECT_EQ(!r, c.reported);
    if (!r) {
      EXPECT_EQ(r.error().display(), planted);
    }
  }
}

}  // namespace
}  // namespace corvane
