// The two records every command shares for the life of the process: whether a batch is
// running, and the stop request that the running batch polls.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "base/run.h"

namespace corvane {

// Says whether a batch is running. The lock is held only for a test-and-set or a clear,
// never across a batch: the flag, not the lock, keeps a second run out.
struct Busy {
  std::mutex lock;
  bool running = false;
  std::condition_variable ended;  // notified when `running` goes back to false
};

// The shared stop flag: `stop` stores true, `run_batch` stores false when it takes the
// run and hands the same flag to the core, whose jobs poll it.
struct Cancelled {
  StopFlag flag = std::make_shared<std::atomic<bool>>(false);
};

// Holds the run from the moment `run_batch` takes it; releasing it (or destroying it, on
// any way out of the call) clears `running`.
class BusyGuard {
 public:
  explicit BusyGuard(Busy& busy) : busy_(&busy) {}
  ~BusyGuard() { release(); }
  BusyGuard(BusyGuard&& other) noexcept : busy_(other.busy_) { other.busy_ = nullptr; }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;
  BusyGuard& operator=(BusyGuard&&) = delete;

  void release();

 private:
  Busy* busy_;
};

// Takes the run: nothing when another call holds it.
std::optional<BusyGuard> try_take_run(Busy& busy);

// The states the commands receive, created once at start-up.
struct AppStates {
  Busy busy;
  Cancelled cancel;
};

// Asks the running batch, if there is one, to stop: the page it reports to is being
// replaced, so no one would see it go on.
void stop_running_batch(AppStates& states);

// For the window closing during a batch: asks it to stop and waits until it has ended
// (its jobs have deleted their unfinished copies) or `limit` has passed. The stop is asked
// for again while waiting, so a batch that was just starting and cleared the flag still
// sees it. True when no batch runs any more.
bool stop_running_batch_and_wait(AppStates& states, std::chrono::milliseconds limit);

}  // namespace corvane
