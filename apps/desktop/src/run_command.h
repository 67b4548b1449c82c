// `run_batch`: one batch at a time. Takes the run, turns the page's reduction list into a
// set, builds the batch's options with the fixed limits, forgets any earlier stop
// request, runs the batch on a thread of its own and replies with the report or the
// error's text. Progress reaches the page as events, not through this reply.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app_handle.h"
#include "app_state.h"
#include "reply.h"

namespace corvane {

inline constexpr char kRunInProgressText[] = "A run is already in progress.";

// The task body. Arguments: `paths` (texts), `output` (text), `transforms` (texts),
// `minSavingPercent` (number).
void run_batch_command(const AppHandle& app, AppStates& states, const nlohmann::json& args, const Reply& reply);

// What the page shown anew during a batch is told once the batch has ended: it was
// stopped, with the number of copies written and the output folder.
std::string stopped_run_text(uint64_t copies, std::string_view output);

// `run_notice`, a task: once no batch runs, replies with that text for the batch whose
// page was replaced, once, or null.
void run_notice_command(AppStates& states, const Reply& reply);

}  // namespace corvane
