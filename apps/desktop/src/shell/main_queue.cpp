#include "main_queue.h"

#include <utility>

namespace corvane {

void MainQueue::post(std::function<void()> task) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (!scheduled_) {
      scheduled_ = true;
      wake = true;
    }
  }
  if (wake) wake_();
}

void MainQueue::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(tasks_);
  }
  for (auto& task : batch) {
    try {
      task();
    } catch (...) {
      // Tasks are shell plumbing; one that fails must not stop the rest or the loop.
    }
  }
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) {
      scheduled_ = false;
    } else {
      wake = true;  // still scheduled: the next drain takes them
    }
  }
  if (wake) wake_();
}

}  // namespace corvane
