// The commands that reply at once, on the main thread: the reduction catalogue, the
// queue listing, the stop request and showing a folder.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "app_handle.h"
#include "app_state.h"
#include "reply.h"

namespace corvane {

inline constexpr char kNotAFolderSuffix[] = " is not a folder that is there";

void transforms_command(const Reply& reply);
// Arguments: `paths`, a list of texts.
void queue_command(const nlohmann::json& args, const Reply& reply);
void stop_command(Cancelled& cancel, const Reply& reply);
// Arguments: `path`, a text. Only an existing folder is shown, through the shell's
// opener (which takes only an absolute path and starts no program by name).
void reveal_command(FolderOpener& folders, const nlohmann::json& args, const Reply& reply);

}  // namespace corvane
