// Start-up steps whose failure ends the program before the window is shown.
#pragma once

#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "shell.h"
#include "threads.h"

namespace corvane {

// Writes `text` and a line break to standard error and ends the process with status 1
// at once (no destructors, no waiting for threads).
[[noreturn]] void startup_fault(std::string_view text);

// Runs `build` (the shell's configuration) on a thread of its own with an 8 MiB stack,
// named after its job, and waits for it. A thread that cannot be created ("unable to
// create thread with 8MiB stack: ...") or a build that throws is a start-up fault.
template <class F>
std::invoke_result_t<F&> build_configuration(F&& build) {
  auto built = run_blocking("gen-context", std::forward<F>(build));
  if (!built) startup_fault(built.error());
  if constexpr (!std::is_void_v<std::invoke_result_t<F&>>) return std::move(*built);
}

// Creates the shell; when it cannot be built the program ends with
// "failed to start Corvane: <the shell's error>".
std::unique_ptr<Shell> start_shell(ShellConfig config);

}  // namespace corvane
