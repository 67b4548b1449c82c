// Turns the window's drag-and-drop signals into the page's three events:
//   "drag-enter" (payload null)  a drag came over the window
//   "drag-leave" (payload null)  it left without dropping
//   "drag-drop"  {"paths":[...]} it was dropped; the local paths of the dropped files
// The engine asks for a drag's data while the drag moves, so the data usually arrives
// before the drop. The toolkit also sends a leave just before every drop: a leave with a
// time stamp is held back until it is clear that no drop follows. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "event_sink.h"

namespace corvane {

class DragTracker {
 public:
  explicit DragTracker(EventSink& sink) : sink_(sink) {}

  // The drag moves over the window.
  void motion();
  // The drag's file paths arrived (possibly none: a drag of text, or of remote URIs).
  void data(std::vector<std::string> paths);
  // The drag left. `time` 0 is a real leave; otherwise a drop may follow at once. Returns
  // true when the caller must call settle(generation()) after a short delay.
  bool leave(uint32_t time);
  // The drag was dropped. Returns true when the paths have not arrived yet: the caller
  // passes them to data() when they come, and calls settle(generation()) after a delay
  // in case they never do.
  bool drop();
  // Ends a held-back leave or a drop still waiting for its data, unless a later drag
  // has begun since.
  void settle(uint64_t generation);

  uint64_t generation() const { return generation_; }

  // The payload of "drag-drop": each path as the page knows it (page_path.h), so a path
  // that is not UTF-8 comes back to the application as the same bytes.
  static std::string drop_payload(const std::vector<std::string>& paths);

 private:
  enum class State { Outside, Inside, LeaveHeld, DropWaiting };

  void enter();
  void emit_leave();
  void emit_drop();

  EventSink& sink_;
  State state_ = State::Outside;
  uint64_t generation_ = 0;
  bool have_data_ = false;
  std::vector<std::string> paths_;
};

}  // namespace corvane
