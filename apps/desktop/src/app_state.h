// The two records every command shares for the life of the process: whether a batch is
// running, and the stop request that the running batch polls.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/run.h"

namespace corvane {

// Says whether a batch is running. The lock is held only for a test-and-set or a clear,
// never across a batch: the flag, not the lock, keeps a second run out.
struct Busy {
  std::mutex lock;
  bool running = false;
  // The page the running batch reports to was replaced (its process ended and the page
  // was shown anew): the batch's events and reply reach no one.
  bool page_replaced = false;
  std::condition_variable ended;  // notified when `running` goes back to false
};

// The shared stop flag: `stop` stores true, `run_batch` stores false when it takes the
// run and hands the same flag to the core, whose jobs poll it.
struct Cancelled {
  StopFlag flag = std::make_shared<std::atomic<bool>>(false);
};

// What became of a batch whose page was replaced, for the page shown in its place.
struct RunNotice {
  std::mutex lock;
  std::optional<std::string> text;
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
  // Releases the run; when the batch's page was replaced while it ran, `text` (what became
  // of the batch) is first kept for the page shown in its place.
  void release_telling(RunNotice& notice, std::string text);

 private:
  void end(RunNotice* notice, std::string text);
  Busy* busy_;
};

// Takes the run: nothing when another call holds it.
std::optional<BusyGuard> try_take_run(Busy& busy);

// The states the commands receive, created once at start-up.
struct AppStates {
  Busy busy;
  Cancelled cancel;
  RunNotice notice;
};

// Asks the running batch, if there is one, to stop: the page it reports to is being
// replaced, so no one would see it go on. The batch is marked as having lost its page,
// so that what became of it is told to the next page.
void stop_running_batch(AppStates& states);

// Waits until no batch runs, then takes the kept text, if any.
std::optional<std::string> take_run_notice(AppStates& states);

// For the window closing during a batch: asks it to stop and waits until it has ended
// (its jobs have deleted their unfinished copies) or `limit` has passed. The stop is asked
// for again while waiting, so a batch that was just starting and cleared the flag still
// sees it. True when no batch runs any more.
bool stop_running_batch_and_wait(AppStates& states, std::chrono::milliseconds limit);

}  // namespace corvane
