// The program's start-up: the window, its page and the commands, then the event loop on
// the main thread until the window closes.
#pragma once

#include <functional>
#include <memory>

#include "dialogs.h"
#include "shell.h"

namespace corvane {

// The window "main", titled "Corvane", 1160 x 700 logical pixels and no smaller than
// 860 x 560, showing index.html from the page files stored in the program under the
// content security policy.
ShellConfig corvane_shell_config();

// What a test of the real window changes; the program itself uses the defaults.
struct AppMainOptions {
  std::shared_ptr<DialogService> dialogs;  // null: the system's dialogs
  bool ephemeral = false;                  // keep no local storage on disk
  std::function<void(Shell&)> started;     // run on the main thread once the loop runs
};

// Never returns: the process ends when the window closes. A batch still running then is
// stopped first, and its unfinished copies deleted (a few seconds at most).
[[noreturn]] void app_main(AppMainOptions options = {});

}  // namespace corvane
