/*
 * Checks and routes each page message in a fixed order: first the sender's URI, then the JSON
 * shape, and only then the folder dialog or the application's handler. Each path ends in one
 * reply. Errors raised before a command name is known go through a Reply with an empty name.
 */
#include "bridge.h"

#include <exception>
#include <utility>

#include "app_uri.h"
#include "base/text.h"

namespace corvane {

bool is_folder_dialog_request(const nlohmann::json& options) {
  if (!options.is_object()) return false;
  // Any key other than directory and multiple refuses the request at once.
  for (auto it = options.begin(); it != options.end(); ++it) {
    if (it.key() == "directory") {
      if (!it.value().is_boolean() || !it.value().get<bool>()) return false;
    } else if (it.key() == "multiple") {
      if (!it.value().is_boolean() || it.value().get<bool>()) return false;
    } else {
      return false;
    }
  }
  // The loop accepts {} and {"multiple":false}, so the presence of directory is checked last.
  return options.contains("directory");
}

void Bridge::dispatch(std::string_view page_uri, std::string_view message_json, Reply::Deliver deliver) {
  if (!is_app_uri(page_uri)) {
    Reply("", std::move(deliver)).err(std::string(kForeignPageText));
    return;
  }
  // Parsing without exceptions means bad JSON gives a discarded value instead of throwing.
  nlohmann::json message = nlohmann::json::parse(message_json, nullptr, false);
  if (message.is_discarded() || !message.is_object() || !message.contains("kind") || !message["kind"].is_string()) {
    Reply("", std::move(deliver)).err(std::string(kMalformedCallText));
    return;
  }
  const std::string kind = message["kind"].get<std::string>();
  if (kind == "dialog") {
    const nlohmann::json options = message.contains("options") ? message["options"] : nlohmann::json();
    open_dialog(options, Reply("openDialog", std::move(deliver)));
    return;
  }
  if (kind != "invoke" || !message.contains("cmd") || !message["cmd"].is_string()) {
    Reply("", std::move(deliver)).err(std::string(kMalformedCallText));
    return;
  }
  const std::string name = message["cmd"].get<std::string>();
  Reply reply(name, std::move(deliver));
  // Missing args become an empty object, so a handler always gets an object.
  const nlohmann::json args = message.contains("args") ? message["args"] : nlohmann::json::object();
  if (!args.is_object()) {
    reply.err("arguments of command " + name + " must be an object");
    return;
  }
  invoke(name, args, std::move(reply));
}

void Bridge::invoke(const std::string& name, const nlohmann::json& args, Reply reply) {
  bool taken = false;
  try {
    // An empty handler counts as not taking the name, which leads to the unknown-command reply.
    taken = handler_ && handler_(name, args, reply);
  } catch (const std::exception& e) {
    reply.err(command_failed_text(name, e.what()));
    return;
  } catch (...) {
    reply.err(command_failed_text(name, "unknown exception"));
    return;
  }
  if (!taken) reply.err(unknown_command_text(name));
}

void Bridge::open_dialog(const nlohmann::json& options, Reply reply) {
  if (!is_folder_dialog_request(options)) {
    reply.err(std::string(kDialogRefusedText));
    return;
  }
  // The task holds its own copy of the shared pointer, so the service stays alive through the
  // dialog even if set_dialog_service replaces it meanwhile.
  std::shared_ptr<DialogService> dialogs = dialogs_;
  if (!dialogs) {
    reply.err("no dialog service");
    return;
  }
  tasks_.post([dialogs, reply] {
    // This runs on a pool thread because pick_folder blocks until the user closes the dialog.
    // Dismissal replies null, not an error.
    std::optional<std::string> folder = dialogs->pick_folder();
    if (!folder) {
      reply.ok(nlohmann::json(nullptr));
    } else if (!is_valid_utf8(*folder)) {
      // A lossy copy would name another folder, which a run would then create.
      reply.err(std::string(kInvalidUtf8PathText));
    } else {
      reply.ok(nlohmann::json(*folder));
    }
  });
}

}  // namespace corvane
