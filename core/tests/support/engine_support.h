// Helpers for the engine's tests: the member table inspection would record for an
// archive made by ZipBuilder (computed from the builder's own data, not read back), a
// progress sink that lets a test act at a chosen moment, and the context of one workbook.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "inspect.h"
#include "run.h"
#include "support/zip_builder.h"

namespace corvane::test {

// One PartEntry per builder entry in central directory order: name, size, CRC-32, BLAKE3
// digest and directory flag of the entry's data; no kind or content type.
std::vector<PartEntry> member_table(const ZipBuilder& zip);

// Records every Step fraction and calls `on_step` with it.
struct StepSink : ProgressSink {
  std::vector<double> steps;
  std::function<void(double)> on_step;
  void emit(const ProgressEvent& e) override {
    if (auto* s = std::get_if<StepEvent>(&e)) {
      steps.push_back(s->fraction);
      if (on_step) on_step(s->fraction);
    }
  }
};

// Options with a stop flag, a sink and the RunContext of one workbook over them.
struct Workbook {
  RunOptions options = with_stop_flag();
  StepSink sink;
  std::filesystem::path path = "book.xlsx";
  uint8_t last_percent = 0;
  RunContext ctx{last_percent, sink, path, options};

  void stop() { options.stop_flag->store(true); }

  static RunOptions with_stop_flag() {
    RunOptions o;
    o.stop_flag = std::make_shared<std::atomic<bool>>(false);
    return o;
  }
};

}  // namespace corvane::test
