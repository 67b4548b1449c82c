#include "base/side_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

#include "support/parallel_runners.h"
#include "support/test_run.h"

namespace corvane {
namespace {

// Each pool the core may be lent, and none: the pass runs once whoever runs it, and
// nothing it holds outlives the task, whether its result was taken or dropped.
TEST(SideTask, RunsOnceAndLeavesNothingBehindOnEveryPool) {
  struct Case {
    const char* name;
    std::shared_ptr<ParallelRunner> pool;
  };
  const std::vector<Case> cases = {
      {"no pool", nullptr},
      {"threads", std::make_shared<test::ThreadPool>(4)},
      {"idle", std::make_shared<test::IdlePool>(4)},
      {"reverse", std::make_shared<test::ReversePool>(1)},
  };
  for (const Case& c : cases) {
    for (const bool take : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (take ? ", taken" : ", dropped"));
      test::TestRun run;
      run.options.pool = c.pool;
      auto held = std::make_shared<int>(7);
      std::weak_ptr<int> watch = held;
      std::atomic<int> runs{0};
      {
        SideTask<int> task(run.ctx, [held = std::move(held), &runs](RunContext&) -> Result<int> {
          ++runs;
          return *held * 6;
        });
        if (take) {
          auto result = task.take();
          ASSERT_TRUE(result.has_value());
          EXPECT_EQ(*result, 42);
        }
      }
      // A dropped pass may have begun on a pool thread first; it never runs twice.
      EXPECT_TRUE(take ? runs == 1 : runs <= 1) << runs.load() << " runs";
      EXPECT_TRUE(watch.expired()) << "the pass's captures outlived the task";
    }
  }
}

// A pool of one thread could only run the pass where the job would: nothing is handed to it.
TEST(SideTask, APoolOfOneThreadIsOfferedNothing) {
  auto one = std::make_shared<test::ThreadPool>(1);
  test::TestRun run;
  run.options.pool = one;
  SideTask<int> task(run.ctx, [](RunContext&) -> Result<int> { return 1; });
  EXPECT_EQ(*task.take(), 1);
  EXPECT_EQ(one->submitted.load(), 0u);
}

// Work that throws (an allocation that fails) still ends its task: the exception goes up
// the thread that ran it, and nothing waits for the work forever.
TEST(ClaimableTask, WorkThatThrowsStillEnds) {
  auto task = std::make_shared<ClaimableTask>([] { throw std::bad_alloc(); });
  EXPECT_THROW(task->finish(), std::bad_alloc);
  ASSERT_TRUE(task->finished());
  task->drop();  // returns at once
  task->finish();
}

}  // namespace
}  // namespace corvane
