// The pace of the page's progress events: the latest fraction of each workbook once per
// frame, and every start and outcome at once, in order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/result.h"
#include "page_progress_sink.h"
#include "step_coalescer.h"
#include "test_doubles.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

FileStep step_of(std::string path, double fraction) {
  FileStep step;
  step.path = std::move(path);
  step.fraction = fraction;
  return step;
}

TEST(StepCoalescer, KeepsTheLatestStepOfEachPathInTheOrderPathsCame) {
  StepCoalescer held;
  EXPECT_TRUE(held.empty());
  held.hold(step_of("/in/a.xlsx", 0.1));
  held.hold(step_of("/in/b.xlsx", 0.2));
  held.hold(step_of("/in/a.xlsx", 0.3));
  held.hold(step_of("/in/c.xlsx", 0.4));
  std::optional<FileStep> b = held.take("/in/b.xlsx");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->fraction, 0.2);
  EXPECT_FALSE(held.take("/in/b.xlsx"));
  EXPECT_FALSE(held.take("/in/none.xlsx"));

  std::vector<FileStep> sent = held.take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, "/in/a.xlsx");
  EXPECT_EQ(sent[0].fraction, 0.3);
  EXPECT_EQ(sent[1].path, "/in/c.xlsx");
  EXPECT_TRUE(held.empty());
  EXPECT_TRUE(held.take().empty());
  // A path taken comes again at the end.
  held.hold(step_of("/in/c.xlsx", 0.5));
  held.hold(step_of("/in/a.xlsx", 0.6));
  sent = held.take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, "/in/c.xlsx");
  EXPECT_EQ(sent[1].path, "/in/a.xlsx");
}

// Jobs on several threads, as the batch runs them: each workbook starts, reports `steps`
// rising fractions and finishes, counted under one lock as the jobs count.
struct Batch {
  static constexpr size_t kThreads = 8;
  static constexpr size_t kPerThread = 40;
  static constexpr size_t kTotal = kThreads * kPerThread;

  void run(ProgressSink& sink, int steps) {
    std::atomic<uint64_t> done{0};
    std::mutex finishing;
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (size_t i = 0; i < kPerThread; ++i) {
          fs::path path = "/in/book-" + std::to_string(t) + "-" + std::to_string(i) + ".xlsx";
          sink.emit(StartedEvent{path});
          for (int s = 1; s <= steps; ++s) sink.emit(StepEvent{static_cast<double>(s) / steps, path});
          WorkbookResult result =
              WorkbookResult::failed(path, "not started: the run was stopped", FailureKind::Stopped, 100);
          std::lock_guard hold(finishing);
          sink.emit(FinishedEvent{done.fetch_add(1) + 1, kTotal, result});
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
};

// What the page got, checked: every workbook starts at 0, its fractions never go back and
// none follows its one outcome; each outcome is followed at once by `batch-progress`,
// whose count goes 1, 2, ... without a gap. Returns the number of steps per path.
std::map<std::string, size_t> check_order(const std::vector<test::RecordingEventSink::Event>& got) {
  std::map<std::string, size_t> steps;
  std::map<std::string, double> last;
  std::map<std::string, bool> finished;
  uint64_t count = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    Json payload = Json::parse(got[i].payload);
    if (got[i].name == "batch-progress") {
      EXPECT_EQ(payload.at("done").get<uint64_t>(), ++count);
      EXPECT_EQ(payload.at("total").get<uint64_t>(), Batch::kTotal);
      EXPECT_TRUE(i > 0 && got[i - 1].name == "file-step" && !Json::parse(got[i - 1].payload).at("outcome").is_null());
      continue;
    }
    EXPECT_EQ(got[i].name, "file-step");
    std::string path = payload.at("path");
    EXPECT_FALSE(finished[path]) << path << " has an event after its outcome";
    if (!payload.at("outcome").is_null()) {
      EXPECT_EQ(payload.at("why"), "stopped");
      EXPECT_TRUE(i + 1 < got.size() && got[i + 1].name == "batch-progress") << path;
      finished[path] = true;
      continue;
    }
    double fraction = payload.at("fraction");
    if (!last.contains(path)) {
      EXPECT_EQ(fraction, 0.0) << path << " did not start at 0";
    } else {
      EXPECT_GE(fraction, last[path]) << path;
      ++steps[path];
    }
    last[path] = fraction;
  }
  EXPECT_EQ(count, Batch::kTotal);
  EXPECT_EQ(finished.size(), Batch::kTotal);
  return steps;
}

TEST(PageProgressSink, WithinOneFrameOnlyTheLatestStepGoesJustBeforeItsOutcome) {
  test::RecordingEventSink events;
  {
    // A frame longer than the batch: no step is sent on its own.
    PageProgressSink sink(events, std::chrono::hours(1));
    Batch().run(sink, 100);
  }
  std::vector<test::RecordingEventSink::Event> got = events.events();
  std::map<std::string, size_t> steps = check_order(got);
  // Per workbook: its start, its last fraction, its outcome and the count.
  EXPECT_EQ(got.size(), 4 * Batch::kTotal);
  for (const auto& [path, n] : steps) EXPECT_EQ(n, 1u) << path;
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i].name != "file-step") continue;
    Json payload = Json::parse(got[i].payload);
    if (payload.at("outcome").is_null() && payload.at("fraction") != 0.0) {
      EXPECT_EQ(payload.at("fraction"), 1.0);
    }
  }
}

TEST(PageProgressSink, StepsSentEachFrameNeverFollowTheirOutcome) {
  test::RecordingEventSink events;
  {
    PageProgressSink sink(events, 1ms);
    Batch().run(sink, 2000);
  }
  std::map<std::string, size_t> steps = check_order(events.events());
  for (const auto& [path, n] : steps) EXPECT_LE(n, 2000u) << path;
}

TEST(PageProgressSink, AStepStillHeldWhenTheSinkGoesIsSent) {
  test::RecordingEventSink events;
  fs::path path = "/in/a.xlsx";
  {
    PageProgressSink sink(events, std::chrono::hours(1));
    sink.emit(StepEvent{0.5, path});
    sink.emit(StepEvent{0.75, path});
  }
  std::vector<test::RecordingEventSink::Event> got = events.events();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(Json::parse(got[0].payload).at("fraction"), 0.75);
}

TEST(PageProgressSink, AHeldStepIsSentWithinItsFrame) {
  test::RecordingEventSink events;
  PageProgressSink sink(events, 5ms);
  fs::path path = "/in/a.xlsx";
  sink.emit(StepEvent{0.5, path});
  for (int i = 0; i < 2000 && events.events().empty(); ++i) std::this_thread::sleep_for(5ms);
  std::vector<test::RecordingEventSink::Event> got = events.events();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(Json::parse(got[0].payload).at("fraction"), 0.5);
}

}  // namespace
}  // namespace corvane
