// The core's ParallelRunner over oneTBB, for the application's batch runner and corvane-bench.
// A batch runs as a parallel_for in the arena of the calling thread, so the chunks of one
// workbook share the cores with the other workbooks of the batch; the batch is isolated,
// so that a thread waiting for it runs only its tasks and never starts another workbook
// inside this one's wait.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <cstddef>
#include <functional>

#include "base/parallel_runner.h"

namespace corvane {

class TbbParallelRunner final : public ParallelRunner {
 public:
  size_t concurrency() const override {
    const int n = tbb::this_task_arena::max_concurrency();
    return n > 0 ? static_cast<size_t>(n) : 1;
  }

  void run_all(size_t count, const std::function<void(size_t)>& task) override {
    tbb::this_task_arena::isolate([&] {
      // One task per piece of work: the pieces are large and few.
      tbb::parallel_for(
          tbb::blocked_range<size_t>(0, count, 1),
          [&](const tbb::blocked_range<size_t>& range) {
            for (size_t i = range.begin(); i != range.end(); ++i) task(i);
          },
          tbb::simple_partitioner());
    });
  }
};

}  // namespace corvane
