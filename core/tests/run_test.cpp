/*
 * Tests cancellation and progress reporting. is_cancelled reads a deadline and a shared stop flag.
 * weighted_fraction maps a stage and its done/total onto one overall fraction, and whole_percent
 * turns that into a whole percent. report_phase_progress and heartbeat send a step to the sink
 * only when the whole percent rises above TestRun's last_percent. They then test for a stop.
 * StageMeter splits one stage's span over several passes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/run.h"
#include "support/test_run.h"

namespace corvane {
namespace {

using test::TestRun;

// With no deadline and no flag nothing is cancelled; a set flag or a reached deadline each cancel.
TEST(IsCancelled, DeadlineFirstThenStopFlag) {
  RunOptions o;
  EXPECT_FALSE(is_cancelled(o));
  o.stop_flag = std::make_shared<std::atomic<bool>>(false);
  EXPECT_FALSE(is_cancelled(o));
  o.stop_flag->store(true);
  EXPECT_TRUE(is_cancelled(o));
  o.stop_flag->store(false);
  o.deadline = std::chrono::steady_clock::now();  // equal to now counts as reached
  EXPECT_TRUE(is_cancelled(o));
  o.deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
  EXPECT_FALSE(is_cancelled(o));
}

TEST(WeightedFraction, StagesStartsWeightsAndCaps) {
  struct Case {
    ProgressStage stage;
    uint64_t done, total;
    double fraction;
  };
  // The stage spans follow from the cases: Inspect 0 to 0.05, Read 0.05 to 0.15, Recompress 0.15
  // to 0.85, Verify 0.85 to 1.0. Example: Recompress 1 of 2 is 0.15 + 0.70 × 0.5 = 0.5. A total of
  // zero gives the stage start whatever done is, and done above total stops at the stage end.
  const Case cases[] = {
      {ProgressStage::Inspect, 0, 0, 0.0},       {ProgressStage::Read, 5, 0, 0.05},
      {ProgressStage::Recompress, 0, 0, 0.15},   {ProgressStage::Verify, 0, 0, 0.85},
      {ProgressStage::Inspect, 1, 2, 0.025},     {ProgressStage::Read, 10, 10, 0.15},
      {ProgressStage::Recompress, 1, 2, 0.5},    {ProgressStage::Verify, 9, 9, 1.0},
      {ProgressStage::Recompress, 50, 10, 0.85},  // done above total is capped
  };
  for (const auto& c : cases) {
    double f = weighted_fraction({std::nullopt, c.done, c.total, c.stage});
    EXPECT_NEAR(f, c.fraction, 1e-12) << static_cast<int>(c.stage) << " " << c.done << "/" << c.total;
  }
  // An exact comparison: the end of Verify must be 1.0 itself, so that whole_percent gives 100,
  // not 99.
  EXPECT_EQ(weighted_fraction({std::nullopt, 7, 7, ProgressStage::Verify}), 1.0);
  EXPECT_EQ(whole_percent(1.0), 100);
}

TEST(WholePercent, ClampsBeforeTruncating) {
  EXPECT_EQ(whole_percent(0.0), 0);
  EXPECT_EQ(whole_percent(0.999), 99);
  EXPECT_EQ(whole_percent(-1.0), 0);
  EXPECT_EQ(whole_percent(2.555), 255);
  EXPECT_EQ(whole_percent(1e300), 255);
  EXPECT_EQ(whole_percent(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(ReportPhaseProgress, AnnouncesOnlyANewWholePercent) {
  TestRun h;
  // A true result means the run goes on; these calls only differ in whether a step is sent.
  EXPECT_TRUE(report_phase_progress(h.ctx, {std::nullopt, 0, 100, ProgressStage::Inspect}));
  EXPECT_TRUE(h.sink.steps.empty());  // 0 is not above the starting 0
  // Read 50 of 100 is 0.05 + 0.10 × 0.5 = 0.10, the first rise to 10 %. 51 of 100 gives 0.101,
  // still 10 %, so nothing more is sent.
  EXPECT_TRUE(report_phase_progress(h.ctx, {std::nullopt, 50, 100, ProgressStage::Read}));
  EXPECT_TRUE(report_phase_progress(h.ctx, {std::nullopt, 51, 100, ProgressStage::Read}));  // still 10 %
  ASSERT_EQ(h.sink.steps.size(), 1u);
  EXPECT_NEAR(h.sink.steps[0], 0.10, 1e-12);
  EXPECT_EQ(h.last_percent, 10);
  // A later stage restarting from a lower member fraction never goes backwards.
  EXPECT_TRUE(report_phase_progress(h.ctx, {std::nullopt, 0, 100, ProgressStage::Inspect}));
  EXPECT_EQ(h.sink.steps.size(), 1u);
}

// Even with the stop flag set, the step to 100 % is sent before false is returned. report_progress
// turns the same stop into a Cancelled error.
TEST(ReportPhaseProgress, AnnouncesBeforeAnsweringStop) {
  TestRun h;
  h.options.stop_flag = std::make_shared<std::atomic<bool>>(true);
  EXPECT_FALSE(report_phase_progress(h.ctx, {std::nullopt, 1, 1, ProgressStage::Verify}));
  ASSERT_EQ(h.sink.steps.size(), 1u);
  EXPECT_EQ(h.sink.steps[0], 1.0);
  auto r = report_progress(h.ctx, {std::nullopt, 1, 1, ProgressStage::Verify});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "operation cancelled");
}

// heartbeat raises last_percent to the stage's start percent, which is 5 for Read, 15 for
// Recompress and 85 for Verify. It sends stage_start only when last_percent was below that, and
// never lowers it.
TEST(Heartbeat, RaisesToTheStageStartAndTestsTheStop) {
  struct Case {
    ProgressStage stage;
    uint8_t before, after;
    bool emits;
  };
  const Case cases[] = {{ProgressStage::Read, 0, 5, true},          {ProgressStage::Read, 4, 5, true},
                        {ProgressStage::Read, 5, 5, false},         {ProgressStage::Recompress, 3, 15, true},
                        {ProgressStage::Recompress, 40, 40, false}, {ProgressStage::Verify, 84, 85, true},
                        {ProgressStage::Verify, 90, 90, false}};
  for (const auto& c : cases) {
    TestRun h;
    h.last_percent = c.before;
    EXPECT_TRUE(heartbeat(h.ctx, c.stage));
    EXPECT_EQ(h.last_percent, c.after);
    ASSERT_EQ(h.sink.steps.size(), c.emits ? 1u : 0u);
    if (c.emits) {
      EXPECT_EQ(h.sink.steps[0], stage_start(c.stage));
    }
  }
  TestRun h;
  h.last_percent = 40;
  h.options.stop_flag = std::make_shared<std::atomic<bool>>(true);
  // heartbeat_if_due tests for a stop only at a due count: 4095 is not due, while 4096 is. When
  // due and stopped it fails without sending a step.
  EXPECT_TRUE(heartbeat_if_due(h.ctx, ProgressStage::Recompress, 4095));  // not due: no test
  auto r = heartbeat_if_due(h.ctx, ProgressStage::Recompress, 4096);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Cancelled);
  EXPECT_TRUE(h.sink.steps.empty());
}

// A stage shared by two passes fills once: each pass its half, in order, never past it.
TEST(StageMeter, ASharedStageFillsOnceOverItsPasses) {
  // over_stage maps a pass's done onto the whole stage's scale; the total passed here is unused,
  // so zero is given.
  auto fraction = [](const StageMeter& m, uint64_t done) {
    return weighted_fraction(m.over_stage({std::nullopt, done, 0, ProgressStage::Read}));
  };
  StageMeter m;
  // Read spans 0.05 to 0.15, so two shares give each pass 0.05. The first pass of 1000 bytes at
  // 500 is 0.05 + 0.05 × 0.5 = 0.075.
  m.share(ProgressStage::Read, 2);
  m.open(ProgressStage::Read, 1000);  // the first pass
  EXPECT_DOUBLE_EQ(fraction(m, 0), 0.05);
  EXPECT_DOUBLE_EQ(fraction(m, 500), 0.075);
  // After finish_member the first half is full at 0.10, and any further done is held inside it.
  m.finish_member(1000);
  EXPECT_DOUBLE_EQ(fraction(m, 0), 0.10);
  EXPECT_DOUBLE_EQ(fraction(m, 300), 0.10);  // what comes after its bytes stays in its half
  m.close();
  m.open(ProgressStage::Read, 40);  // the second pass, of other bytes
  EXPECT_DOUBLE_EQ(fraction(m, 0), 0.10);
  // streamed adds bytes to the open pass: 10 of 40 gives 0.10 + 0.05 × 0.25 = 0.1125.
  m.streamed(10);
  EXPECT_DOUBLE_EQ(weighted_fraction(*m.streamed_over_stage(ProgressStage::Read)), 0.1125);
  m.finish_member(40);
  EXPECT_DOUBLE_EQ(fraction(m, 0), 0.15);
  m.close();
  // With both shares used, a pass spans all of Read: 500 of 1000 gives 0.05 + 0.10 × 0.5 = 0.10.
  m.open(ProgressStage::Read, 1000);  // the shares are spent: a later pass fills it whole
  EXPECT_DOUBLE_EQ(fraction(m, 500), 0.10);
  m.close();

  // A pass without bytes fills its half at once.
  m.share(ProgressStage::Verify, 2);
  // Verify spans 0.85 to 1.0, so its half is 0.075. A pass of zero bytes sits at its end at once:
  // 0.925.
  m.open(ProgressStage::Verify, 0);
  EXPECT_DOUBLE_EQ(weighted_fraction(m.over_stage({std::nullopt, 0, 0, ProgressStage::Verify})), 0.925);
  m.close();

  // Opening another stage gives up the shares not yet opened.
  m.share(ProgressStage::Read, 2);
  m.open(ProgressStage::Read, 100);
  m.close();
  // Opening Recompress drops Read's unopened second share, so the next Read pass spans the whole
  // stage. 100 of 100 gives 0.15, and 50 gives 0.10.
  m.open(ProgressStage::Recompress, 100);
  m.close();
  m.open(ProgressStage::Read, 100);
  EXPECT_DOUBLE_EQ(fraction(m, 100), 0.15);
  EXPECT_DOUBLE_EQ(fraction(m, 50), 0.10);
}

}  // namespace
}  // namespace corvane
