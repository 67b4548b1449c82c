#include "app_state.h"

namespace corvane {

void BusyGuard::release() {
  if (busy_ == nullptr) return;
  std::lock_guard hold(busy_->lock);
  busy_->running = false;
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

}  // namespace corvane
