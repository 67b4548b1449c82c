/*
 * Moves the run flag through its life: `try_take_run` sets it under the lock and returns a guard,
 * the guard clears it and wakes waiters, and the stop functions raise the shared stop flag while
 * it is set. Text is kept for the next page only when the run was marked replaced.
 */
#include "app_state.h"

#include <algorithm>
#include <utility>

namespace corvane {

void BusyGuard::release() { end(nullptr, {}); }

void BusyGuard::release_telling(RunNotice& notice, std::string text) { end(&notice, std::move(text)); }

void BusyGuard::end(RunNotice* notice, std::string text) {
  // Null once released or moved from, so the destructor after `release_telling` does nothing.
  if (busy_ == nullptr) return;
  {
    std::lock_guard hold(busy_->lock);
    if (notice != nullptr && busy_->page_replaced) {
      std::lock_guard keep(notice->lock);
      notice->text = std::move(text);
    }
    busy_->running = false;
  }
  busy_->ended.notify_all();
  busy_ = nullptr;
}

std::optional<BusyGuard> try_take_run(Busy& busy) {
  std::lock_guard hold(busy.lock);
  if (busy.running) return std::nullopt;
  busy.running = true;
  busy.page_replaced = false;
  return std::optional<BusyGuard>(std::in_place, busy);
}

void stop_running_batch(AppStates& states) {
  std::lock_guard hold(states.busy.lock);
  if (!states.busy.running) return;
  states.busy.page_replaced = true;
  states.cancel.flag->store(true);
}

std::optional<std::string> take_run_notice(AppStates& states) {
  {
    std::unique_lock hold(states.busy.lock);
    states.busy.ended.wait(hold, [&] { return !states.busy.running; });
  }
  std::lock_guard hold(states.notice.lock);
  return std::exchange(states.notice.text, std::nullopt);
}

bool stop_running_batch_and_wait(AppStates& states, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock hold(states.busy.lock);
  while (states.busy.running) {
    states.cancel.flag->store(true);
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Waits at most 50 ms at a time, so the loop stores the stop again even if a starting batch
    // has cleared it.
    states.busy.ended.wait_for(hold, std::min<std::chrono::steady_clock::duration>(deadline - now,
                                                                                   std::chrono::milliseconds(50)));
  }
  return true;
}

}  // namespace corvane
