/*
 * Joins held event scripts with ";\n" and sends the next batch from the completion callback of the
 * one before.
 */
#include "event_outbox.h"

#include <utility>

namespace corvane {

void EventOutbox::add(std::string script) {
  if (!held_.empty()) held_ += ";\n";
  held_ += script;
  if (on_their_way_ == 0) send_held();
}

void EventOutbox::flush() {
  if (!held_.empty()) send_held();
}

void EventOutbox::reset() {
  held_.clear();
  on_their_way_ = 0;
  ++page_;
}

void EventOutbox::send_held() {
  std::string script = std::move(held_);
  held_.clear();
  ++on_their_way_;
  send_(std::move(script), [this, page = page_] {
    // Callbacks from a page before the last reset, or arriving once the count is zero, change
    // nothing.
    if (page != page_ || on_their_way_ == 0) return;
    if (--on_their_way_ == 0 && !held_.empty()) send_held();
  });
}

}  // namespace corvane
