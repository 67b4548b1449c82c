#include "drag_tracker.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "page_path.h"

namespace corvane {

void DragTracker::enter() {
  ++generation_;
  have_data_ = false;
  paths_.clear();
  state_ = State::Inside;
  sink_.emit("drag-enter", "null");
}

void DragTracker::emit_leave() {
  state_ = State::Outside;
  sink_.emit("drag-leave", "null");
}

void DragTracker::emit_drop() {
  state_ = State::Outside;
  sink_.emit("drag-drop", drop_payload(paths_));
  paths_.clear();
  have_data_ = false;
}

void DragTracker::motion() {
  switch (state_) {
    case State::Outside: enter(); break;
    case State::LeaveHeld:
      state_ = State::Inside;  // the held leave was a move within the window
      break;
    case State::DropWaiting:
      emit_drop();  // a new drag began before the old one's data came: finish the old one
      enter();
      break;
    case State::Inside: break;
  }
}

void DragTracker::data(std::vector<std::string> paths) {
  if (state_ == State::Outside) return;
  paths_ = std::move(paths);
  have_data_ = true;
  if (state_ == State::DropWaiting) emit_drop();
}

bool DragTracker::leave(uint32_t time) {
  if (state_ == State::Outside || state_ == State::DropWaiting) return false;
  if (time == 0) {
    emit_leave();
    return false;
  }
  state_ = State::LeaveHeld;
  return true;
}

bool DragTracker::drop() {
  if (state_ == State::Outside) {
    // A drop with no motion seen first: still a new drag for the page.
    enter();
  }
  if (have_data_) {
    emit_drop();
    return false;
  }
  state_ = State::DropWaiting;
  return true;
}

void DragTracker::settle(uint64_t generation) {
  if (generation != generation_) return;
  if (state_ == State::LeaveHeld) emit_leave();
  else if (state_ == State::DropWaiting) emit_drop();
}

std::string DragTracker::drop_payload(const std::vector<std::string>& paths) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const std::string& p : paths) list.push_back(page_text_of_path(p));
  nlohmann::ordered_json payload;
  payload["paths"] = std::move(list);
  return payload.dump();
}

}  // namespace corvane
