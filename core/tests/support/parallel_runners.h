// Pools the core's tests lend it, each counting the tasks submitted to it and the tasks it
// began itself: one over real threads, one that never begins a task (the core claims and
// runs every one on its own thread), and one that runs the tasks it holds on the
// submitting thread, newest first, whenever it holds `concurrency` of them (so chunks end
// out of order).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/parallel_runner.h"

namespace corvane::test {

// `workers` threads of its own, started at once and joined when the pool goes away; tasks
// not begun by then are dropped.
class ThreadPool final : public ParallelRunner {
 public:
  explicit ThreadPool(size_t workers);
  ~ThreadPool() override;
  size_t concurrency() const override { return workers_; }
  void submit(std::function<void()> task) override;

  std::atomic<size_t> submitted{0};
  std::atomic<size_t> began{0};

 private:
  void work();

  size_t workers_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Claims `concurrency` and never begins a task.
class IdlePool final : public ParallelRunner {
 public:
  explicit IdlePool(size_t concurrency) : concurrency_(concurrency) {}
  size_t concurrency() const override { return concurrency_; }
  void submit(std::function<void()>) override { ++submitted; }

  size_t submitted = 0;

 private:
  size_t concurrency_;
};

// Claims `concurrency`; holds what is submitted and, once it holds `concurrency` tasks,
// runs them on the submitting thread, the newest first.
class ReversePool final : public ParallelRunner {
 public:
  explicit ReversePool(size_t concurrency) : concurrency_(concurrency) {}
  size_t concurrency() const override { return concurrency_; }
  void submit(std::function<void()> task) override;

  size_t submitted = 0;
  size_t began = 0;

 private:
  size_t concurrency_;
  std::vector<std::function<void()>> held_;
};

}  // namespace corvane::test
