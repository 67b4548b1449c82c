#include "task_pool.h"

#include <system_error>
#include <utility>

namespace corvane {

TaskPool::TaskPool(unsigned threads) : thread_count_(threads == 0 ? 1 : threads) {}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void TaskPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // Workers first: when none can be started the task is not queued, so a caller told of
    // the failure never sees the task run later. Fewer workers than asked still serve.
    if (workers_.empty()) {
      for (unsigned i = 0; i < thread_count_; ++i) {
        try {
          workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
          if (workers_.empty()) throw;
          break;
        }
      }
    }
    tasks_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      task();
    } catch (...) {
    }
  }
}

}  // namespace corvane
