// The run of one workbook as tests need it: a progress sink that records every Step
// fraction (and lets a test act at a chosen moment), and a run context over options with
// a stop flag the test can set.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "base/run.h"
#include "engine/progress_events.h"

namespace corvane::test {

// Records every Step fraction and calls `on_step` with it when set.
struct RecordingSink : ProgressSink {
  std::vector<double> steps;
  std::function<void(double)> on_step;
  void emit(const ProgressEvent& e) override {
    if (auto* s = std::get_if<StepEvent>(&e)) {
      steps.push_back(s->fraction);
      if (on_step) on_step(s->fraction);
    }
  }
};

// Options with a stop flag (not set), a recording sink and the run context of one
// workbook over them. The context refers to the members: a TestRun stays where it was
// made.
struct TestRun {
  RunOptions options = with_stop_flag();
  RecordingSink sink;
  std::filesystem::path path = "/in/book.xlsx";
  uint8_t last_percent = 0;
  RunContext ctx{last_percent, sink, path, options};

  TestRun() = default;
  TestRun(const TestRun&) = delete;
  TestRun& operator=(const TestRun&) = delete;

  void stop() { options.stop_flag->store(true); }

  static RunOptions with_stop_flag() {
    RunOptions o;
    o.stop_flag = std::make_shared<std::atomic<bool>>(false);
    return o;
  }
};

}  // namespace corvane::test
