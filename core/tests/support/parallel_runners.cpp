/*
 * ThreadPool's workers wait on one condition variable for a queued task or the stop flag, while
 * ReversePool runs its tasks inline from submit.
 */
#include "support/parallel_runners.h"

#include <utility>

namespace corvane::test {

ThreadPool::ThreadPool(size_t workers) : workers_(workers == 0 ? 1 : workers) {
  for (size_t i = 0; i < workers_; ++i) threads_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard hold(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void ThreadPool::submit(std::function<void()> task) {
  ++submitted;
  {
    std::lock_guard hold(mutex_);
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void ThreadPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock hold(mutex_);
      ready_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
      // Stopping takes precedence over a non-empty queue, so the destructor drops any tasks still
      // queued.
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    ++began;
    task();
  }
}

void ReversePool::submit(std::function<void()> task) {
  ++submitted;
  held_.push_back(std::move(task));
  // With concurrency 3, submitting A and B only holds them, and submitting C runs C, B, A. A
  // concurrency of 0 or 1 runs each task at once.
  if (held_.size() < concurrency_) return;
  std::vector<std::function<void()>> run;
  run.swap(held_);
  for (size_t i = run.size(); i-- > 0;) {
    ++began;
    run[i]();
  }
}

}  // namespace corvane::test
