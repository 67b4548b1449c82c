// Events on their way to the page, main thread only. Each event is a short script; the
// outbox sends them joined into one script, and sends the next one only once the page has
// run the one before, so that a stream of events never piles up in the page ahead of its
// input or its calls: what arrives meanwhile waits here and goes as one script.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace corvane {

class EventOutbox {
 public:
  // Sends a script to the page; `ran` is to be called once the page has run it (or could
  // not), on the main thread.
  using Send = std::function<void(std::string script, std::function<void()> ran)>;

  explicit EventOutbox(Send send) : send_(std::move(send)) {}

  // Sends the event's script at once when no script is on its way, else holds it.
  void add(std::string script);

  // Sends what is held now, even while another script is on its way: a command's reply
  // is about to follow, and the events emitted before it go first.
  void flush();

  // The page is gone: what is held is dropped, and the scripts on their way no longer
  // hold back the next page's events.
  void reset();

  bool holding() const { return !held_.empty(); }
  unsigned on_their_way() const { return on_their_way_; }

 private:
  void send_held();

  Send send_;
  std::string held_;
  unsigned on_their_way_ = 0;
  uint64_t page_ = 0;  // counts resets; a script sent to an earlier page is not waited for
};

}  // namespace corvane
