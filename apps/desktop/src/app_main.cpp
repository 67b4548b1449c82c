#include "app_main.h"

#include <chrono>
#include <utility>

#include "app_handle.h"
#include "app_state.h"
#include "commands.h"
#include "corvane_page_assets.h"
#include "startup.h"

namespace corvane {
namespace {

// How long a closed window waits for a running batch to stop. Each job notices a stop
// within a few thousand XML events or 64 KiB of bytes, so this is only reached by a
// machine that is badly stuck.
constexpr std::chrono::milliseconds kExitWaitLimit{4000};

}  // namespace

ShellConfig corvane_shell_config() {
  ShellConfig c;
  c.program_name = "corvane";
  c.window.label = "main";
  c.window.title = "Corvane";
  c.window.start_page = "index.html";
  c.window.width = 1160;
  c.window.height = 700;
  c.window.min_width = 860;
  c.window.min_height = 560;
  c.assets = corvane_page_assets();
  c.dialog_titles = {"Add workbooks", "Choose the folder for the copies"};
  c.content_security_policy = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'";
  return c;
}

void app_main(AppMainOptions options) {
  // Building the configuration wants a deep stack; it gets a thread of its own.
  ShellConfig config = build_configuration([ephemeral = options.ephemeral] {
    ShellConfig c = corvane_shell_config();
    c.ephemeral = ephemeral;
    return c;
  });
  std::unique_ptr<Shell> shell = start_shell(std::move(config));
  Shell& s = *shell;
  if (options.dialogs) s.set_dialog_service(options.dialogs);

  // Both live until the process ends, which is never by returning from here.
  static AppStates states;
  AppHandle app{s, s.tasks(), s.folder_opener(), [&s]() -> DialogService& { return s.dialogs(); }};
  s.set_command_handler(make_invoke_handler(std::move(app), states));
  // A page loaded again would not know the batch: the batch stops rather than go on
  // unseen, and the new page is told what became of it (`run_notice`). A window closed during a batch leaves only
  // finished copies behind: the jobs stop and delete their unfinished ones before the process ends.
  s.set_page_load_handler([] { stop_running_batch(states); });
  s.set_exit_handler([] { stop_running_batch_and_wait(states, kExitWaitLimit); });

  if (options.started) {
    s.post([&s, started = std::move(options.started)] { started(s); });
  }
  s.run();
}

}  // namespace corvane
