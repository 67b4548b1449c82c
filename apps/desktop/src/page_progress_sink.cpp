/*
 * Starts and outcomes go straight to the page under the mutex. Every other event becomes a held
 * file step, which a frame thread sends once per frame.
 */
#include "page_progress_sink.h"

#include <optional>
#include <variant>

#include "events.h"
#include "path_rules.h"

namespace corvane {

PageProgressSink::PageProgressSink(EventSink& events, std::chrono::milliseconds frame)
    : events_(events), frame_(frame), frames_([this](std::stop_token stop) { run_frames(stop); }) {}

PageProgressSink::~PageProgressSink() {
  // Stopping and joining the frame thread first means its loop sends nothing more, so the steps it
  // left held go out here.
  frames_.request_stop();
  frames_.join();
  std::lock_guard hold(mutex_);
  send_held();
}

void PageProgressSink::emit(const ProgressEvent& event) {
  std::lock_guard hold(mutex_);
  if (const FinishedEvent* finished = std::get_if<FinishedEvent>(&event)) {
    if (std::optional<FileStep> last = held_.take(path_text(finished->result.path))) emit_file_step(events_, *last);
    emit_progress_event(events_, event);
    return;
  }
  if (std::holds_alternative<StartedEvent>(event)) {
    emit_progress_event(events_, event);
    return;
  }
  bool was_empty = held_.empty();
  held_.hold(file_step_for(event));
  // Only the change from empty wakes the frame thread; otherwise it is already gathering a frame.
  if (was_empty) held_some_.notify_one();
}

void PageProgressSink::send_held() {
  for (const FileStep& step : held_.take()) emit_file_step(events_, step);
}

void PageProgressSink::run_frames(std::stop_token stop) {
  std::unique_lock hold(mutex_);
  while (!stop.stop_requested()) {
    // Asleep while nothing is held; then the rest of the frame gathers more.
    if (!held_some_.wait(hold, stop, [this] { return !held_.empty(); })) return;
    // The predicate is never true, so this sleeps the whole frame with the mutex released, unless
    // a stop ends it early.
    held_some_.wait_for(hold, stop, frame_, [] { return false; });
    send_held();
  }
}

}  // namespace corvane
