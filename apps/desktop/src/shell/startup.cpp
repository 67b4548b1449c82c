/*
 * Ends start-up on failure: the text goes straight to standard error and the process stops without
 * destructors.
 */
#include "startup.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace corvane {

void startup_fault(std::string_view text) {
  std::string line(text);
  line += '\n';
  // _exit skips stdio flushing, so pending stdout is written first.
  std::fflush(stdout);
  (void)!write(STDERR_FILENO, line.data(), line.size());
  _exit(1);
}

std::unique_ptr<Shell> start_shell(ShellConfig config) {
  auto shell = Shell::create(std::move(config));
  if (!shell) startup_fault("failed to start Corvane: " + shell.error());
  return std::move(*shell);
}

}  // namespace corvane
