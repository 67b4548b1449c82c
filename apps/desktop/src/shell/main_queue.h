// Work handed to the main thread from any thread, run there in the order it was posted.
// Command replies and events share one queue, so an event emitted before a command
// replies reaches the page before the reply does.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace corvane {

class MainQueue {
 public:
  // `wake` is called on the posting thread whenever the queue turns non-empty; it must
  // arrange for drain() to run soon on the main thread.
  explicit MainQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

  void post(std::function<void()> task);

  // Main thread: runs the tasks queued when it starts. Tasks posted while it runs wait for
  // the next drain (`wake` is called again for them), so that a stream of posts from other
  // threads never keeps the main thread from its other work: the window's input and the
  // page's calls. A task that throws is dropped; the others still run.
  void drain();

 private:
  std::function<void()> wake_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
};

}  // namespace corvane
