// The data-parallel pool that the caller lends the core. The core starts no threads of its
// own: work that can run beside the job's own thread (the deflate of a large member's
// chunks) is offered to the pool as a ClaimableTask, and the thread that needs its result
// runs it itself when the pool has not begun it. So the core never waits for the pool to
// start anything, and a pool whose every thread runs a workbook of its own (a batch) still
// makes progress. Without a pool the same work runs on the job's thread, with the same
// result.
#pragma once

#include <cstddef>
#include <functional>

namespace corvane {

class ParallelRunner {
 public:
  virtual ~ParallelRunner() = default;

  // How many tasks may usefully run at once; at least 1.
  virtual size_t concurrency() const = 0;

  // Hands `task` to the pool and returns without waiting: it runs at most once, later (or
  // before this returns), on a thread of the pool's choosing. A task never throws and
  // never blocks on another task the pool holds; a pool may also drop a task it never
  // started when it goes away, since every task the core submits is claimable.
  virtual void submit(std::function<void()> task) = 0;
};

}  // namespace corvane
