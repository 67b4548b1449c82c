// One piece of work that runs exactly once, on whichever thread gets to it first: a pool
// thread it was offered to, or the thread that needs its result. The second never waits
// for the pool to start the work: it claims the work and runs it itself, and waits only
// when a pool thread is already running it (which then ends without waiting on anything).
// That is what keeps the core free of deadlock whatever the pool does: a pool that never
// runs anything, one whose threads are all busy with workbooks of their own, or one that
// is slow.
//
// Shared between the offering side and the pool (std::shared_ptr): the pool's copy only
// ever starts the work while it is still unclaimed, so the work's own data may go away
// once the task is finished or dropped, while the pool still holds the task.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/parallel_runner.h"

namespace corvane {

class ClaimableTask {
 public:
  explicit ClaimableTask(std::function<void()> work) : work_(std::move(work)) {}
  ClaimableTask(const ClaimableTask&) = delete;
  ClaimableTask& operator=(const ClaimableTask&) = delete;

  // Offers the task to `pool`; without a pool nothing happens (finish() runs it).
  static void offer(const std::shared_ptr<ClaimableTask>& task, ParallelRunner* pool);

  // The work has run to its end (or thrown). Never blocks.
  bool finished() const { return state_.load(std::memory_order_acquire) == kFinished; }

  // No thread has begun the work yet. Never blocks; by the time the caller acts on it, a
  // pool thread may have begun it.
  bool unclaimed() const { return state_.load(std::memory_order_acquire) == kPending; }

  // Runs the work here unless another thread has claimed it, then waits until it has run.
  void finish();

  // Makes sure the work is not running and never starts: claims it without running it,
  // or waits for the thread running it to end.
  void drop();

 private:
  enum : uint8_t { kPending, kRunning, kFinished, kDropped };

  // Runs the work when it is still unclaimed; false when another thread claimed it.
  bool run_if_unclaimed();
  // Waits while another thread runs the work.
  void wait_while_running() const;

  std::function<void()> work_;
  std::atomic<uint8_t> state_{kPending};
};

}  // namespace corvane
