// The one handler the shell calls for every command of the page. `transforms`, `queue`,
// `stop` and `reveal` run and reply on the calling (main) thread; `pick`, `run_batch`
// and `run_notice` (what became of a batch whose page was replaced) become tasks and
// reply when they end. Any other name is not taken, and the shell replies to it with its
// own error.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "app_handle.h"
#include "app_state.h"
#include "command.h"
#include "reply.h"

namespace corvane {

// True when the name is one of the seven commands.
bool invoke_handler(const AppHandle& app, AppStates& states, std::string_view name, const nlohmann::json& args,
                    Reply reply);

// The handler to install in the shell; `states` must outlive it.
CommandHandler make_invoke_handler(AppHandle app, AppStates& states);

}  // namespace corvane
