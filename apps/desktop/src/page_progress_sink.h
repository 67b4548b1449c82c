// The application's progress sink: what the core and the jobs report goes to the page as
// `file-step` and `batch-progress` events, at a pace the page can follow.
//
// A workbook's start (fraction 0) is sent at once. Its progress steps are held and sent
// once per frame, only the latest of each workbook. Its outcome is sent at once, just
// after its step still held (if any) and followed by its `batch-progress`, with no other
// event between them; so no fraction ever follows its outcome. Starts and outcomes are
// never held, dropped or reordered: the page sees the outcomes in the order the jobs
// finished.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "base/run.h"
#include "engine/progress_events.h"
#include "event_sink.h"
#include "step_coalescer.h"

namespace corvane {

// About one frame of the screen.
inline constexpr std::chrono::milliseconds kProgressFrame{16};

class PageProgressSink final : public ProgressSink {
 public:
  explicit PageProgressSink(EventSink& events, std::chrono::milliseconds frame = kProgressFrame);
  // Sends the steps still held.
  ~PageProgressSink() override;
  PageProgressSink(const PageProgressSink&) = delete;
  PageProgressSink& operator=(const PageProgressSink&) = delete;

  // Any thread.
  void emit(const ProgressEvent& event) override;

 private:
  void send_held();  // with mutex_ held
  void run_frames(std::stop_token stop);

  EventSink& events_;
  const std::chrono::milliseconds frame_;
  std::mutex mutex_;
  std::condition_variable_any held_some_;
  StepCoalescer held_;
  std::jthread frames_;  // last: it starts once everything above exists
};

}  // namespace corvane
