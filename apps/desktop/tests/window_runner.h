// Drives the real program window step by step from its own event loop: page scripts
// (through the shell's evaluate hook) whose JSON result must reach an expected value,
// native checks and actions, and pictures of the window. A step that waits is retried
// until its deadline; nothing sleeps and hopes. The first step that fails ends the
// window with status 1 (after a picture of it, when a path for one was given); when all
// pass, with status 0.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell.h"

namespace corvane::test {

struct WindowStep {
  std::string name;
  std::string body;                                          // a page script (the body of an async function)
  std::string expect;                                        // the JSON its result must equal
  std::function<std::string(const nlohmann::json&)> verify;  // or: the result's problem, "" when right
  std::function<bool()> check;                               // or a native check
  std::function<void()> action;                              // or a native action, done once
  std::string picture;                                       // or a PNG file to write the window into
  std::function<std::string(const std::string&)> inspect;    // a written picture's problem, or ""
  double wait_seconds = 10;                                  // how long a script or check is retried
};

// A script whose result must equal `expect` (JSON text), retried until its deadline.
WindowStep script(std::string name, std::string body, std::string expect);
// A script whose result `verify` judges: "" when right, else what is wrong. For results
// that depend on what a run did (copies on disk), known only once it has run. A JSON
// exception from `verify` counts as a wrong result (retried, then the step fails with
// it); a judge reads keys with at() or after contains(), since [] on a const value
// with a key it lacks is no exception but undefined behaviour.
WindowStep script_verified(std::string name, std::string body,
                           std::function<std::string(const nlohmann::json&)> verify);
WindowStep native_check(std::string name, std::function<bool()> check);
WindowStep action(std::string name, std::function<void()> act);
// Writes the window into `png_path`; `inspect` may find fault with the written file.
WindowStep picture(std::string name, std::string png_path, std::function<std::string(const std::string&)> inspect = {});
// The same step with a longer deadline.
WindowStep within(double seconds, WindowStep step);

class WindowRunner {
 public:
  // `on_failure_picture`: where the window goes when a step fails ("" for nowhere).
  // `cleanup` runs once, before the window closes.
  WindowRunner(Shell& shell, std::vector<WindowStep> steps, std::string on_failure_picture,
               std::function<void()> cleanup);
  void start();

 private:
  void next();
  void settle(bool passed, const std::string& got);
  void fail(const std::string& got);
  void advance();
  void later(unsigned ms);

  Shell& shell_;
  std::vector<WindowStep> steps_;
  std::string failure_picture_;
  std::function<void()> cleanup_;
  size_t index_ = 0;
  long long deadline_us_ = 0;  // of the current step, on the monotonic clock; 0 before it starts
};

}  // namespace corvane::test
