// The core's ParallelRunner over oneTBB, for the application's batch runner and corvane-bench.
// A task is enqueued in the arena of the calling thread, so the chunks of one workbook share
// the cores with the other workbooks of the batch: a thread takes one only when it has no
// workbook of its own to go on with, and the workbook that offered it claims it itself when
// no thread has begun it by the time its result is needed.
#pragma once

#include <tbb/task_arena.h>

#include <cstddef>
#include <functional>
#include <utility>

#include "base/parallel_runner.h"

namespace corvane {

class TbbParallelRunner final : public ParallelRunner {
 public:
  size_t concurrency() const override {
    const int n = tbb::this_task_arena::max_concurrency();
    return n > 0 ? static_cast<size_t>(n) : 1;
  }

  void submit(std::function<void()> task) override { tbb::this_task_arena::enqueue(std::move(task)); }
};

}  // namespace corvane
