// The runtime for commands that reply later: a few worker threads, started with the
// first task. A task that blocks (a dialog, a whole batch) holds one worker while it
// waits, so the pool has more than one.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane {

class TaskPool {
 public:
  explicit TaskPool(unsigned threads = 4);
  // Runs the tasks already queued, then joins the workers.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues `task` for a worker. An exception that leaves a task is dropped (a Reply the
  // task held then replies with Reply::unanswered_text). Throws
  // std::system_error, and queues nothing, when no worker can be started.
  void post(std::function<void()> task);

 private:
  void work();

  unsigned thread_count_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
};

}  // namespace corvane
