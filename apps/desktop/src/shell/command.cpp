/*
 * Builds the shell's error texts and reads typed arguments out of a command's JSON object. Each
 * reader looks the key up and reports a missing key or a wrong type with a text naming both the
 * command and the key. Otherwise it returns a copy of the value.
 */
#include "command.h"

namespace corvane {
namespace {

std::string missing(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + ": missing argument " + std::string(key);
}

std::string wrong_type(std::string_view command, std::string_view key, std::string_view what) {
  return "command " + std::string(command) + ": argument " + std::string(key) + " must be " + std::string(what);
}

// Args that are not an object yield nullptr, so every reader reports the key as missing rather
// than throwing.
const nlohmann::json* find(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

}  // namespace

std::string unknown_command_text(std::string_view name) { return "unknown command: " + std::string(name); }

std::string command_failed_text(std::string_view name, std::string_view what) {
  return "command " + std::string(name) + " failed: " + std::string(what);
}

std::expected<std::string, std::string> text_arg(std::string_view command, const nlohmann::json& args,
                                                 std::string_view key) {
  const nlohmann::json* value = find(args, key);
  if (value == nullptr) return std::unexpected(missing(command, key));
  if (!value->is_string()) return std::unexpected(wrong_type(command, key, "a string"));
  return value->get<std::string>();
}

std::expected<std::vector<std::string>, std::string> text_list_arg(std::string_view command, const nlohmann::json& args,
                                                                   std::string_view key) {
  const nlohmann::json* value = find(args, key);
  if (value == nullptr) return std::unexpected(missing(command, key));
  std::vector<std::string> out;
  if (value->is_array()) {
    out.reserve(value->size());
    for (const nlohmann::json& item : *value) {
      // The first item that is not a string stops the loop. The size comparison below then tells a
      // full array from a partial one, so ["a", 1] fails after reading one item.
      if (!item.is_string()) break;
      out.push_back(item.get<std::string>());
    }
    if (out.size() == value->size()) return out;
  }
  // Values that are not arrays land here too, with the same wrong-type text.
  return std::unexpected(wrong_type(command, key, "an array of strings"));
}

std::expected<double, std::string> number_arg(std::string_view command, const nlohmann::json& args,
                                              std::string_view key) {
  const nlohmann::json* value = find(args, key);
  if (value == nullptr) return std::unexpected(missing(command, key));
  if (!value->is_number()) return std::unexpected(wrong_type(command, key, "a number"));
  // Integers convert to double, so integers beyond 2^53 may lose precision.
  return value->get<double>();
}

}  // namespace corvane
