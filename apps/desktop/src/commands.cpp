/*
 * Routes each command name to its function: four run here, and the other three are posted to the
 * task pool with copies of the handle and the reply, so they outlive the handler's call.
 */
#include "commands.h"

#include <memory>

#include "immediate_commands.h"
#include "pick.h"
#include "run_command.h"

namespace corvane {

bool invoke_handler(const AppHandle& app, AppStates& states, std::string_view name, const nlohmann::json& args,
                    Reply reply) {
  if (name == "transforms") {
    transforms_command(reply);
  } else if (name == "queue") {
    queue_command(args, reply);
  } else if (name == "stop") {
    stop_command(states.cancel, reply);
  } else if (name == "reveal") {
    reveal_command(app.folders, args, reply);
  } else if (name == "pick") {
    app.tasks.post([app, reply = std::move(reply)] { pick_command(app, reply); });
  } else if (name == "run_batch") {
    // `states` is captured by reference; it lives as long as the installed handler, as
    // `make_invoke_handler` requires.
    app.tasks.post([app, &states, args, reply = std::move(reply)] { run_batch_command(app, states, args, reply); });
  } else if (name == "run_notice") {
    app.tasks.post([&states, reply = std::move(reply)] { run_notice_command(states, reply); });
  } else {
    // An unknown name leaves the reply unused, for the shell to answer.
    return false;
  }
  return true;
}

CommandHandler make_invoke_handler(AppHandle app, AppStates& states) {
  return [app = std::move(app), &states](std::string_view name, const nlohmann::json& args, Reply reply) {
    return invoke_handler(app, states, name, args, std::move(reply));
  };
}

}  // namespace corvane
