#include "app_state.h"

#include <algorithm>

namespace corvane {

void BusyGuard::release() {
  if (busy_ == nullptr) return;
  {
    std::lock_guard hold(busy_->lock);
    busy_->running = false;
  }
  busy_->ended.notify_all();
  busy_ = nullptr;
}

std::optional<BusyGuard> try_take_run(Busy& busy) {
  std::lock_guard hold(busy.lock);
  if (busy.running) return std::nullopt;
  busy.running = true;
  return std::optional<BusyGuard>(std::in_place, busy);
}

void stop_running_batch(AppStates& states) {
  std::lock_guard hold(states.busy.lock);
  if (states.busy.running) states.cancel.flag->store(true);
}

bool stop_running_batch_and_wait(AppStates& states, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock hold(states.busy.lock);
  while (states.busy.running) {
    states.cancel.flag->store(true);
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    states.busy.ended.wait_for(hold, std::min<std::chrono::steady_clock::duration>(deadline - now,
                                                                                   std::chrono::milliseconds(50)));
  }
  return true;
}

}  // namespace corvane
