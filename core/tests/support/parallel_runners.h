// Pools the core's tests lend it: one over real threads, and one that runs a batch's tasks
// one after the other in reverse order (the opposite of what no pool does), each counting
// the batches and tasks it ran.
#pragma once

#include <cstddef>
#include <functional>

#include "base/parallel_runner.h"

namespace corvane::test {

// Runs each batch on `workers` threads: the caller and workers - 1 threads started for it.
class ThreadPool final : public ParallelRunner {
 public:
  explicit ThreadPool(size_t workers) : workers_(workers == 0 ? 1 : workers) {}
  size_t concurrency() const override { return workers_; }
  void run_all(size_t count, const std::function<void(size_t)>& task) override;

  size_t batches = 0;
  size_t tasks = 0;

 private:
  size_t workers_;
};

// Claims `concurrency` and runs each batch on the calling thread, last task first.
class ReversePool final : public ParallelRunner {
 public:
  explicit ReversePool(size_t concurrency) : concurrency_(concurrency) {}
  size_t concurrency() const override { return concurrency_; }
  void run_all(size_t count, const std::function<void(size_t)>& task) override {
    ++batches;
    tasks += count;
    for (size_t i = count; i-- > 0;) task(i);
  }

  size_t batches = 0;
  size_t tasks = 0;

 private:
  size_t concurrency_;
};

}  // namespace corvane::test
