// The one-shot reply to a command call from the page. A Reply may be copied and moved
// to any thread; all copies share one reply. The first ok/err wins and later ones are
// ignored. When the last copy goes away without a reply, the page gets an error, so a
// call never hangs because a code path forgot to reply.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvane {

struct Answer {
  bool ok = false;
  // ok: the result as JSON text, which the page's promise resolves with (key order as
  // written). Not ok: the error text, which becomes the rejection's Error.message.
  std::string text;
};

class Reply {
 public:
  // Called exactly once, with the reply, on the thread that replied (or dropped the
  // last copy). The shell's delivery marshals it to the main thread.
  using Deliver = std::function<void(Answer)>;

  Reply(std::string command, Deliver deliver);

  // Each returns false when the call already had its reply. A result that cannot be
  // written as JSON (text that is not UTF-8) sends the JSON writer's error instead.
  bool ok(const nlohmann::ordered_json& result) const;
  bool ok(const nlohmann::json& result) const;
  // A result already written as JSON text; text that is not valid JSON sends an error.
  bool ok_json(std::string json_text) const;
  bool err(std::string text) const;

  bool answered() const;
  const std::string& command() const;

  // The error a call gets when no copy of its Reply sent a reply.
  static std::string unanswered_text(std::string_view command);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace corvane
