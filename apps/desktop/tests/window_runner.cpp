/*
 * Builds WindowSteps and runs them in order on the GLib main loop, one step at a time. A step's
 * deadline is fixed on its first attempt, and a step that does not pass is tried again every 50 ms
 * until then, after which it fails. Scripts and pictures report back through the shell's
 * asynchronous callbacks, which read steps_[index_] again, so index_ moves only in advance().
 * Timeouts and callbacks hold `this`, so the runner must outlive the window's loop.
 */
#include "window_runner.h"

#include <glib.h>

#include <cstdio>
#include <utility>

namespace corvane::test {

using Json = nlohmann::json;

// Each factory fills only the fields of its own kind; next() checks action, then check, then
// picture, and otherwise runs the body as a script.
WindowStep script(std::string name, std::string body, std::string expect) {
  WindowStep s;
  s.name = std::move(name);
  s.body = std::move(body);
  s.expect = std::move(expect);
  return s;
}

WindowStep script_verified(std::string name, std::string body, std::function<std::string(const Json&)> verify) {
  WindowStep s;
  s.name = std::move(name);
  s.body = std::move(body);
  s.verify = std::move(verify);
  return s;
}

WindowStep native_check(std::string name, std::function<bool()> check) {
  WindowStep s;
  s.name = std::move(name);
  s.check = std::move(check);
  return s;
}

WindowStep action(std::string name, std::function<void()> act) {
  WindowStep s;
  s.name = std::move(name);
  s.action = std::move(act);
  return s;
}

WindowStep picture(std::string name, std::string png_path, std::function<std::string(const std::string&)> inspect) {
  WindowStep s;
  s.name = std::move(name);
  s.picture = std::move(png_path);
  s.inspect = std::move(inspect);
  return s;
}

WindowStep within(double seconds, WindowStep step) {
  step.wait_seconds = seconds;
  return step;
}

WindowRunner::WindowRunner(Shell& shell, std::vector<WindowStep> steps, std::string on_failure_picture,
                           std::function<void()> cleanup)
    : shell_(shell),
      steps_(std::move(steps)),
      failure_picture_(std::move(on_failure_picture)),
      cleanup_(std::move(cleanup)) {}

void WindowRunner::start() { next(); }

void WindowRunner::next() {
  if (index_ == steps_.size()) {
    std::fprintf(stderr, "all %zu steps passed\n", steps_.size());
    if (cleanup_) cleanup_();
    shell_.close(0);
    return;
  }
  const WindowStep& step = steps_[index_];
  // Only the first attempt sets the deadline, and retries keep it: wait_seconds 10 at monotonic
  // time T (in microseconds) gives T + 10,000,000.
  if (deadline_us_ == 0) deadline_us_ = g_get_monotonic_time() + static_cast<long long>(step.wait_seconds * 1e6);
  if (step.action) {
    step.action();
    // An action always passes, so it is never repeated.
    settle(true, "");
  } else if (step.check) {
    settle(step.check(), "false");
  } else if (!step.picture.empty()) {
    shell_.snapshot_png(step.picture, [this](std::expected<void, std::string> written) {
      const WindowStep& s = steps_[index_];
      // A picture is taken once: its failure is not something that waiting mends.
      if (!written) return fail("error: " + written.error());
      std::string problem = s.inspect ? s.inspect(s.picture) : "";
      if (!problem.empty()) return fail(problem);
      settle(true, "");
    });
  } else {
    shell_.evaluate(step.body, [this](std::expected<std::string, std::string> got) {
      const WindowStep& s = steps_[index_];
      std::string text = got ? *got : "error: " + got.error();
      // With exceptions off, text that is not JSON, including the error text, becomes a discarded
      // value, so the step is retried instead of throwing.
      Json value = Json::parse(text, nullptr, false);
      if (!got || value.is_discarded()) return settle(false, text);
      if (s.verify) {
        // A result of another shape than the judge reads (a key it lacks, a number where a
        // text is due) is a wrong result like any other, not the end of the window.
        std::string problem;
        try {
          problem = s.verify(value);
        } catch (const Json::exception& e) {
          problem = std::string("the result is not of the shape expected: ") + e.what();
        }
        return settle(problem.empty(), problem + "\n  in:       " + text);
      }
      // Compared as JSON values, so the engine's spacing does not matter.
      settle(value == Json::parse(s.expect, nullptr, false), text);
    });
  }
}

void WindowRunner::settle(bool passed, const std::string& got) {
  if (passed) {
    std::fprintf(stderr, "ok    %s\n", steps_[index_].name.c_str());
    advance();
  } else if (g_get_monotonic_time() < deadline_us_) {
    later(50);
  } else {
    fail(got);
  }
}

void WindowRunner::fail(const std::string& got) {
  const WindowStep& step = steps_[index_];
  std::fprintf(stderr, "FAIL  %s\n  got:      %s\n  expected: %s\n", step.name.c_str(), got.c_str(),
               step.expect.c_str());
  auto finish = [this] {
    if (cleanup_) cleanup_();
    shell_.close(1);
  };
  // With a failure picture, the window closes only once the snapshot callback has run, whether or
  // not the file was written.
  if (failure_picture_.empty()) return finish();
  shell_.snapshot_png(failure_picture_, [this, finish](std::expected<void, std::string> written) {
    if (written) std::fprintf(stderr, "  the window: %s\n", failure_picture_.c_str());
    finish();
  });
}

void WindowRunner::advance() {
  ++index_;
  // The deadline goes back to 0 so the next step sets its own deadline on its first attempt.
  deadline_us_ = 0;
  later(0);
}

void WindowRunner::later(unsigned ms) {
  // Even with ms 0, next() runs from the loop and not from inside the current callback, and
  // returning G_SOURCE_REMOVE makes each timeout fire only once.
  g_timeout_add(
      ms,
      [](gpointer self) -> gboolean {
        static_cast<WindowRunner*>(self)->next();
        return G_SOURCE_REMOVE;
      },
      this);
}

}  // namespace corvane::test
