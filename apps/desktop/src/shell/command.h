// What the application plugs into the bridge: one handler for every command the page
// invokes, and the readers of a call's JSON arguments.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "reply.h"

namespace corvane {

// Called on the main thread for every `invoke(name, args)` from the app's page; `args` is
// always a JSON object. Return false for a name the handler does not take: the shell then
// replies with unknown_command_text(name). Otherwise reply through `reply` now, or later
// from any thread (hand it to a task). When a handler throws, the reply is
// command_failed_text.
using CommandHandler = std::function<bool(std::string_view name, const nlohmann::json& args, Reply reply)>;

std::string unknown_command_text(std::string_view name);
std::string command_failed_text(std::string_view name, std::string_view what);

// Argument readers: the value under `key` of the arguments object, or the bridge's error
// text, which names the command and the key ("command queue: missing argument paths",
// "command queue: argument paths must be an array of strings").
std::expected<std::string, std::string> text_arg(std::string_view command, const nlohmann::json& args,
                                                 std::string_view key);
std::expected<std::vector<std::string>, std::string> text_list_arg(std::string_view command, const nlohmann::json& args,
                                                                   std::string_view key);
// Any JSON number (an integer such as 0 too), as a 64-bit float.
std::expected<double, std::string> number_arg(std::string_view command, const nlohmann::json& args,
                                              std::string_view key);

}  // namespace corvane
