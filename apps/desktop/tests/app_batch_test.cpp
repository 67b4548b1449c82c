// The batch runner and the workbook job over real workbooks, with a sink that records
// what the core and the jobs report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tbb/info.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

#include "app_support.h"
#include "batch_runner.h"
#include "job.h"
#include "run_options.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::Recorded;
using test::RecordingSink;
using test::TempDir;

class BatchTest : public ::testing::Test {
 protected:
  RunOptions options(const fs::path& out, double min_saving_percent = 0) {
    return batch_run_options(out.string(), {}, min_saving_percent, stop);
  }

  static std::vector<uint64_t> finished_counts(const RecordingSink& sink, uint64_t total) {
    std::vector<uint64_t> done;
    for (const Recorded& r : sink.of_kind(Recorded::Finished)) {
      EXPECT_EQ(r.total, total);
      done.push_back(r.done);
    }
    std::sort(done.begin(), done.end());
    return done;
  }

  static std::vector<uint64_t> one_to(uint64_t n) {
    std::vector<uint64_t> v;
    for (uint64_t i = 1; i <= n; ++i) v.push_back(i);
    return v;
  }

  TempDir tmp;
  StopFlag stop = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(BatchTest, ParallelJobsCollisionsAndTheReportOrder) {
  if (tbb::info::default_concurrency() < 2) GTEST_SKIP() << "one thread: nothing runs side by side";
  fs::path in = tmp / "in";
  test::make_stored_workbooks({{in / "Big.xlsx", "wide"},
                               {in / "Chart.xlsx", "chart"},
                               {in / "Small.xlsx", "plain"},
                               {tmp / "other" / "Small.xlsx", "template"}});
  test::write_file(in / "broken.xlsx", "this is not a workbook");
  std::string big_bytes = test::read_file(in / "Big.xlsx");

  // Every job that starts waits (a while at most) until a second one has started, so
  // the run only gets through when jobs run side by side.
  RecordingSink sink;
  std::mutex mutex;
  std::condition_variable cv;
  int running = 0;
  int most = 0;
  sink.on_event = [&](const Recorded& r) {
    std::unique_lock lock(mutex);
    if (r.kind == Recorded::Started) {
      most = std::max(most, ++running);
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(20), [&] { return most >= 2; });
    } else if (r.kind == Recorded::Finished) {
      --running;
    }
  };

  fs::path out = tmp / "out";
  auto summary = run_batch_blocking({tmp / "other", in}, options(out), sink);
  ASSERT_TRUE(summary) << summary.error().display();
  EXPECT_GE(most, 2);

  // Shrunk first, by bytes saved; then the two that saved nothing, in queue (path) order.
  ASSERT_EQ(summary->files.size(), 5u);
  std::vector<fs::path> order;
  for (const WorkbookResult& r : summary->files) order.push_back(r.path);
  EXPECT_EQ(order[0], in / "Big.xlsx");
  EXPECT_EQ(order[3], in / "broken.xlsx");
  EXPECT_EQ(order[4], tmp / "other" / "Small.xlsx");
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(summary->files[i].outcome.shrunk()) << order[i];
    if (i > 0) {
      EXPECT_GE(bytes_saved(summary->files[i - 1]), bytes_saved(summary->files[i]));
    }
  }
  EXPECT_GT(bytes_saved(summary->files[2]), 0u);
  ASSERT_TRUE(summary->files[3].outcome.failed());
  EXPECT_EQ(summary->files[3].outcome.failed()->why, FailureKind::Other);
  const Outcome::Failed* taken = summary->files[4].outcome.failed();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->why, FailureKind::NameTaken);
  EXPECT_EQ(taken->error, "another queued workbook is already writing this name");
  EXPECT_EQ(summary->files[4].before_bytes, fs::file_size(tmp / "other" / "Small.xlsx"));

  EXPECT_EQ(summary->shrunk, 3u);
  EXPECT_EQ(summary->unchanged, 0u);
  EXPECT_EQ(summary->failed, 2u);
  uint64_t before = 0, after = 0;
  for (const WorkbookResult& r : summary->files) {
    before += r.before_bytes;
    after += r.after_bytes;
  }
  EXPECT_EQ(summary->total_before_bytes, before);
  EXPECT_EQ(summary->total_after_bytes, after);
  EXPECT_EQ(summary->unreadable, (std::vector<std::string>{(tmp / "other" / "Small.xlsx").string() +
                                                           ": another queued workbook is already writing this name"}));
  EXPECT_GT(summary->elapsed_seconds, 0.0);

  // Copies under the inputs' names, of the sizes reported; the inputs untouched.
  for (size_t i = 0; i < 3; ++i) {
    fs::path copy = out / order[i].filename();
    ASSERT_TRUE(fs::exists(copy)) << copy;
    EXPECT_EQ(fs::file_size(copy), summary->files[i].after_bytes);
  }
  EXPECT_EQ(test::read_file(in / "Big.xlsx"), big_bytes);
  EXPECT_FALSE(fs::exists(out / "broken.xlsx"));

  // The refused name never started; every workbook finished once, counted 1..5.
  std::set<fs::path> started;
  for (const Recorded& r : sink.of_kind(Recorded::Started)) started.insert(r.path);
  EXPECT_EQ(started.size(), 4u);
  EXPECT_FALSE(started.contains(tmp / "other" / "Small.xlsx"));
  EXPECT_EQ(finished_counts(sink, 5), one_to(5));
  EXPECT_FALSE(sink.of_kind(Recorded::Step).empty());
}

TEST_F(BatchTest, AStopBeforeTheRunStartsNothing) {
  test::make_stored_workbooks({{tmp / "in" / "a.xlsx", "plain"}, {tmp / "in" / "b.xlsx", "template"}});
  stop->store(true);
  RecordingSink sink;
  fs::path out = tmp / "new" / "out";
  auto summary = run_batch_blocking({tmp / "in"}, options(out), sink);
  ASSERT_TRUE(summary);
  ASSERT_EQ(summary->files.size(), 2u);
  for (const WorkbookResult& r : summary->files) {
    ASSERT_TRUE(r.outcome.failed());
    EXPECT_EQ(r.outcome.failed()->why, FailureKind::Stopped);
    EXPECT_EQ(r.outcome.failed()->error, "not started: the run was stopped");
    EXPECT_EQ(r.before_bytes, fs::file_size(r.path));
    EXPECT_EQ(r.after_bytes, r.before_bytes);
  }
  EXPECT_TRUE(sink.of_kind(Recorded::Started).empty());
  EXPECT_EQ(finished_counts(sink, 2), one_to(2));
  // Every level the run made is gone again, not only the last.
  EXPECT_FALSE(fs::exists(tmp / "new"));
}

TEST_F(BatchTest, AStopDuringTheRunPublishesNothing) {
  // More workbooks than threads: when the first job reports progress no job has ended,
  // so those still waiting for a thread see the stop before they begin.
  size_t threads = static_cast<size_t>(tbb::info::default_concurrency());
  size_t count = threads + 2;
  std::vector<std::pair<fs::path, std::string>> books;
  for (size_t i = 0; i < count; ++i) books.push_back({tmp / "in" / ("b" + std::to_string(i) + ".xlsx"), "plain"});
  test::make_stored_workbooks(books);

  RecordingSink sink;
  sink.on_event = [this](const Recorded& r) {
    if (r.kind == Recorded::Step) stop->store(true);
  };
  fs::path out = tmp / "out";
  auto summary = run_batch_blocking({tmp / "in"}, options(out), sink);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->shrunk, 0u);
  EXPECT_EQ(summary->failed, count);
  // Every workbook is stopped: before it began, inside a stage (the engine's cancellation,
  // as for the job whose progress asked for the stop), or before its copy was published.
  size_t not_started = 0;
  size_t cut_off = 0;
  for (const WorkbookResult& r : summary->files) {
    const Outcome::Failed* f = r.outcome.failed();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->why, FailureKind::Stopped) << f->error;
    if (f->error == "not started: the run was stopped") {
      ++not_started;
    } else if (f->error == "operation cancelled") {
      ++cut_off;
    } else {
      EXPECT_EQ(f->error, "the run was stopped before this file was written; nothing was published");
    }
  }
  EXPECT_GE(not_started, count - threads);
  EXPECT_GE(cut_off, 1u);
  for (const Recorded& r : sink.of_kind(Recorded::Finished)) {
    EXPECT_EQ(r.result->outcome.failed()->why, FailureKind::Stopped) << r.path;
  }
  EXPECT_EQ(finished_counts(sink, count), one_to(count));
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(BatchTest, AnOutputFolderHoldingAQueuedWorkbookIsRefused) {
  test::make_stored_workbooks({{tmp / "in" / "a.xlsx", "plain"}});
  fs::create_directory_symlink("in", tmp / "link");
  // The same folder written four ways.
  for (const fs::path& out : {tmp / "in", tmp / "link", tmp / "in" / ".", fs::path(tmp.path().string() + "//in/")}) {
    RecordingSink sink;
    auto summary = run_batch_blocking({tmp / "in" / "a.xlsx"}, options(out), sink);
    ASSERT_FALSE(summary) << out;
    EXPECT_EQ(summary.error().display(), "That folder already holds a workbook you queued. Choose a different one.");
    EXPECT_TRUE(sink.events().empty());
  }
  EXPECT_EQ(fs::directory_iterator(tmp / "in")->path(), tmp / "in" / "a.xlsx");
}

TEST_F(BatchTest, OnlyAFolderTheRunMadeIsRemoved) {
  test::make_stored_workbooks({{tmp / "in" / "a.xlsx", "plain"}});
  fs::create_directories(tmp / "had");
  RecordingSink sink;
  // 100 percent publishes nothing: the copy is always smaller by less than all of it.
  auto kept = run_batch_blocking({tmp / "in"}, options(tmp / "had", 100), sink);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->unchanged, 1u);
  EXPECT_EQ(std::get<Outcome::Unchanged>(kept->files[0].outcome.value).reason, "saving below the threshold");
  EXPECT_TRUE(fs::is_directory(tmp / "had"));

  auto made = run_batch_blocking({tmp / "in"}, options(tmp / "x" / "y" / "z", 100), sink);
  ASSERT_TRUE(made);
  EXPECT_FALSE(fs::exists(tmp / "x"));

  auto written = run_batch_blocking({tmp / "in"}, options(tmp / "x" / "y", 0), sink);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->shrunk, 1u);
  EXPECT_TRUE(fs::exists(tmp / "x" / "y" / "a.xlsx"));
}

// The user moves the output folder while the batch runs: every copy still goes into the
// folder they chose, now at its new place, and no candidate is left in it.
TEST_F(BatchTest, AnOutputFolderMovedDuringTheRunGetsEveryCopyAndNoCandidate) {
  const size_t count = static_cast<size_t>(tbb::info::default_concurrency()) * 2 + 4;
  std::vector<std::pair<fs::path, std::string>> books;
  for (size_t i = 0; i < count; ++i) books.push_back({tmp / "in" / ("b" + std::to_string(i) + ".xlsx"), "plain"});
  test::make_stored_workbooks(books);

  const fs::path out = tmp / "out";
  const fs::path moved = tmp / "moved";
  std::atomic<bool> done_moving{false};
  std::mutex moving;
  RecordingSink sink;
  // At the first progress of any workbook, when its candidate exists and others wait.
  sink.on_event = [&](const Recorded& r) {
    if (r.kind != Recorded::Step || done_moving.load()) return;
    std::lock_guard hold(moving);
    if (done_moving.exchange(true)) return;
    fs::rename(out, moved);
  };
  auto summary = run_batch_blocking({tmp / "in"}, options(out), sink);
  ASSERT_TRUE(summary);
  ASSERT_TRUE(done_moving.load());
  EXPECT_EQ(summary->shrunk, count);
  EXPECT_FALSE(fs::exists(out));
  size_t copies = 0;
  for (const auto& e : fs::directory_iterator(moved)) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".tmp")) << e.path();
    ++copies;
  }
  EXPECT_EQ(copies, count);
  for (const WorkbookResult& r : summary->files) {
    ASSERT_TRUE(r.outcome.shrunk()) << r.outcome.name();
    EXPECT_EQ(fs::file_size(moved / r.path.filename()), r.after_bytes) << r.path;
  }
}

// A folder the run made and the user moved away is not taken away by its old path, and
// neither is a folder that has come to stand at that path.
TEST_F(BatchTest, AMadeOutputFolderMovedAwayIsNotRemovedByItsOldPath) {
  test::make_stored_workbooks({{tmp / "in" / "a.xlsx", "plain"}});
  const fs::path out = tmp / "new" / "out";
  std::atomic<bool> done_moving{false};
  RecordingSink sink;
  sink.on_event = [&](const Recorded& r) {
    if (r.kind != Recorded::Step || done_moving.exchange(true)) return;
    fs::rename(out, tmp / "moved");
    fs::create_directory(out);  // someone else's folder, by the old name
  };
  auto summary = run_batch_blocking({tmp / "in"}, options(out, 100), sink);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->unchanged, 1u);
  EXPECT_TRUE(fs::is_directory(out));
  EXPECT_TRUE(fs::is_empty(tmp / "moved"));
}

TEST_F(BatchTest, ABatchOfNothing) {
  test::write_file(tmp / "notes.txt", "x");
  RecordingSink sink;
  // A workbook queued and then deleted is not taken either.
  auto summary = run_batch_blocking({tmp / "notes.txt", tmp / "Gone.xlsx"}, options(tmp / "out"), sink);
  ASSERT_TRUE(summary);
  EXPECT_TRUE(summary->files.empty());
  EXPECT_EQ(summary->shrunk + summary->unchanged + summary->failed, 0u);
  EXPECT_EQ(summary->unreadable,
            (std::vector<std::string>{(tmp / "notes.txt").string() + ": not a workbook (xlsx, xlsm, xltx, xltm)",
                                      (tmp / "Gone.xlsx").string() + ": No such file or directory (os error 2)"}));
  // The same, path by path, so that the page can say in each row why.
  ASSERT_EQ(summary->skipped_paths.size(), 2u);
  EXPECT_EQ(summary->skipped_paths[0].path, tmp / "notes.txt");
  EXPECT_EQ(summary->skipped_paths[0].reason, "not a workbook (xlsx, xlsm, xltx, xltm)");
  EXPECT_EQ(summary->skipped_paths[1].path, tmp / "Gone.xlsx");
  EXPECT_EQ(summary->skipped_paths[1].reason, "No such file or directory (os error 2)");
  EXPECT_TRUE(sink.events().empty());
  EXPECT_FALSE(fs::exists(tmp / "out"));
}

TEST_F(BatchTest, ThreeWorkbooksOfOneName) {
  test::make_stored_workbooks(
      {{tmp / "a" / "Book.xlsx", "plain"}, {tmp / "b" / "Book.xlsx", "plain"}, {tmp / "c" / "Book.xlsx", "plain"}});
  RecordingSink sink;
  auto summary = run_batch_blocking({tmp / "c", tmp / "a", tmp / "b"}, options(tmp / "out"), sink);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->shrunk, 1u);
  EXPECT_EQ(summary->files[0].path, tmp / "a" / "Book.xlsx");
  for (size_t i = 1; i < 3; ++i) EXPECT_EQ(summary->files[i].outcome.failed()->why, FailureKind::NameTaken);
  std::vector<std::string> told = summary->unreadable;
  std::sort(told.begin(), told.end());
  const std::string suffix = ": another queued workbook is already writing this name";
  EXPECT_EQ(told, (std::vector<std::string>{(tmp / "b" / "Book.xlsx").string() + suffix,
                                            (tmp / "c" / "Book.xlsx").string() + suffix}));
}

// The job alone, for sources that change after the batch expanded its inputs.
class JobTest : public BatchTest {
 protected:
  WorkbookResult run(const fs::path& path) {
    JobContext ctx{collisions, opts, sink, done, 1, finishing, nullptr};
    return process_queued_workbook(ctx, path);
  }

  PathSet collisions;
  RunOptions opts = options(tmp.path());
  RecordingSink sink;
  std::atomic<uint64_t> done{0};
  std::mutex finishing;
};

TEST_F(JobTest, ASourceThatVanishedFailsWithTheSystemText) {
  WorkbookResult r = run(tmp / "gone.xlsx");
  ASSERT_TRUE(r.outcome.failed());
  EXPECT_EQ(r.outcome.failed()->why, FailureKind::Other);
  EXPECT_EQ(r.outcome.failed()->error, "No such file or directory (os error 2)");
  EXPECT_EQ(r.before_bytes, 0u);
  auto events = sink.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, Recorded::Started);
  EXPECT_EQ(events[1].kind, Recorded::Finished);
  EXPECT_EQ(events[1].done, 1u);
}

TEST_F(JobTest, ASourceThatIsNoLongerARegularFileIsRefusedWithoutWaiting) {
  // A FIFO with no writer would block an ordinary open, and a folder opens for reading.
  fs::path pipe = tmp / "pipe.xlsx";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  fs::create_directory(tmp / "folder.xlsx");
  for (const fs::path& p : {pipe, tmp / "folder.xlsx"}) {
    WorkbookResult r = run(p);
    ASSERT_TRUE(r.outcome.failed()) << p;
    EXPECT_EQ(r.outcome.failed()->error, "not a regular file");
    EXPECT_EQ(r.outcome.failed()->why, FailureKind::Other);
  }
}

TEST_F(JobTest, TheNameTestComesBeforeTheStopTest) {
  fs::path p = tmp / "x.xlsx";
  test::write_file(p, "1234");
  collisions.insert(p);
  stop->store(true);
  WorkbookResult r = run(p);
  EXPECT_EQ(r.outcome.failed()->why, FailureKind::NameTaken);
  EXPECT_EQ(r.before_bytes, 4u);
  ASSERT_EQ(sink.events().size(), 1u);
  EXPECT_EQ(sink.events()[0].kind, Recorded::Finished);
}

}  // namespace
}  // namespace corvane
