#include "base/claimable_task.h"

namespace corvane {

void ClaimableTask::offer(const std::shared_ptr<ClaimableTask>& task, ParallelRunner* pool) {
  if (pool) pool->submit([task] { task->run_if_unclaimed(); });
}

bool ClaimableTask::run_if_unclaimed() {
  uint8_t expected = kPending;
  if (!state_.compare_exchange_strong(expected, kRunning, std::memory_order_acq_rel)) return false;
  // Ended even when the work throws (an allocation that fails): the exception goes on up
  // the thread that ran it, and no other thread waits for the work forever.
  struct EndOnExit {
    std::atomic<uint8_t>& state;
    ~EndOnExit() {
      state.store(kFinished, std::memory_order_release);
      state.notify_all();
    }
  } end{state_};
  work_();
  return true;
}

void ClaimableTask::wait_while_running() const {
  for (uint8_t s = state_.load(std::memory_order_acquire); s == kRunning; s = state_.load(std::memory_order_acquire))
    state_.wait(s, std::memory_order_acquire);
}

void ClaimableTask::finish() {
  if (!run_if_unclaimed()) wait_while_running();
}

void ClaimableTask::drop() {
  uint8_t expected = kPending;
  if (!state_.compare_exchange_strong(expected, kDropped, std::memory_order_acq_rel)) wait_while_running();
}

}  // namespace corvane
