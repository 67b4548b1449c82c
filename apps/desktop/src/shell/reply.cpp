/*
 * The one-shot reply: every Reply copy shares one State, whose atomic flag lets only the first
 * answer through to `deliver`. When the last copy is destroyed and no answer has got through,
 * State's destructor delivers the unanswered error, on whichever thread dropped that copy.
 */
#include "reply.h"

#include <atomic>
#include <utility>

namespace corvane {

struct Reply::State {
  std::string command;
  Deliver deliver;
  std::atomic<bool> answered{false};

  bool answer(Answer a) {
    // exchange checks the flag and claims it in one step, so two threads replying at once cannot
    // both deliver.
    if (answered.exchange(true)) return false;
    deliver(std::move(a));
    return true;
  }

  ~State() {
    // Runs when the last shared_ptr is released; false here means no ok, ok_json or err ever
    // reached deliver.
    if (!answered.load()) deliver(Answer{false, unanswered_text(command)});
  }
};

Reply::Reply(std::string command, Deliver deliver)
    : state_(std::make_shared<State>(std::move(command), std::move(deliver))) {}

namespace {

// dump throws for a string that is not valid UTF-8; the exception's text then goes out as the
// error answer.
template <class Json>
Answer serialise(const Json& value) {
  try {
    return Answer{true, value.dump()};
  } catch (const nlohmann::json::exception& e) {
    return Answer{false, e.what()};
  }
}

}  // namespace

bool Reply::ok(const nlohmann::ordered_json& result) const { return state_->answer(serialise(result)); }

bool Reply::ok(const nlohmann::json& result) const { return state_->answer(serialise(result)); }

bool Reply::ok_json(std::string json_text) const {
  // accept only validates; the text is sent exactly as given, so its key order and spacing reach
  // the page unchanged.
  if (!nlohmann::json::accept(json_text)) {
    return state_->answer(Answer{false, "command " + state_->command + " answered text that is not JSON"});
  }
  return state_->answer(Answer{true, std::move(json_text)});
}

bool Reply::err(std::string text) const { return state_->answer(Answer{false, std::move(text)}); }

bool Reply::answered() const { return state_->answered.load(); }

const std::string& Reply::command() const { return state_->command; }

std::string Reply::unanswered_text(std::string_view command) {
  return "command " + std::string(command) + " ended without an answer";
}

}  // namespace corvane
