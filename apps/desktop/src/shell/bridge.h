// The native end of the page's command bridge. The page's `invoke` and `openDialog`
// arrive here as one JSON message each, with the URI of the page that sent it:
//   {"kind":"invoke","cmd":<name>,"args":<object>}
//   {"kind":"dialog","options":<object>}
// A call from any page other than the app's own is refused before anything runs. The
// page may open exactly one kind of dialog, a single-folder chooser; every other dialog
// request is refused. Everything else goes to the application's command handler.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "command.h"
#include "dialogs.h"
#include "reply.h"
#include "task_pool.h"

namespace corvane {

// The bridge's own error texts.
inline constexpr std::string_view kForeignPageText = "calls are taken only from the app's own page";
inline constexpr std::string_view kMalformedCallText = "malformed call from the page";
inline constexpr std::string_view kDialogRefusedText = "the page may open only a single-folder dialog";
inline constexpr std::string_view kInvalidUtf8PathText = "path contains invalid UTF-8 characters";

class Bridge {
 public:
  // `tasks` runs the folder dialog, which blocks while the user chooses.
  explicit Bridge(TaskPool& tasks) : tasks_(tasks) {}

  void set_command_handler(CommandHandler handler) { handler_ = std::move(handler); }
  void set_dialog_service(std::shared_ptr<DialogService> dialogs) { dialogs_ = std::move(dialogs); }
  DialogService* dialog_service() const { return dialogs_.get(); }

  // Main thread. Routes one message; `deliver` gets its reply exactly once, now or later
  // and from any thread.
  void dispatch(std::string_view page_uri, std::string_view message_json, Reply::Deliver deliver);

 private:
  void invoke(const std::string& name, const nlohmann::json& args, Reply reply);
  void open_dialog(const nlohmann::json& options, Reply reply);

  TaskPool& tasks_;
  CommandHandler handler_;
  std::shared_ptr<DialogService> dialogs_;
};

// True when `options` asks for what the page may open: {"directory":true} with
// "multiple" absent or false, and no other key.
bool is_folder_dialog_request(const nlohmann::json& options);

}  // namespace corvane
