// Helpers for the engine's tests: the member table inspection would record for an
// archive made by ZipBuilder (computed from the builder's own data, not read back), a
// progress sink that lets a test act at a chosen moment, the context of one workbook, and
// whole runs of the engine on a workbook in a folder of its own.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/run.h"
#include "engine/result.h"
#include "package/inspect.h"
#include "support/temp_dir.h"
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

// A source folder and an output folder, and the engine run on one workbook in them.
struct Bench {
  TempDir dir;
  std::filesystem::path in = dir / "in";
  std::filesystem::path out = dir / "out";
  RunOptions options = Workbook::with_stop_flag();
  StepSink sink;

  Bench();
  void stop() { options.stop_flag->store(true); }

  // Writes a source workbook into the source folder.
  std::filesystem::path source(const std::string& bytes, const std::string& name = "book.xlsx");

  // process_workbook on `source`: `length` is the size the job read (the file's size when
  // absent), `output` the output path (the output folder and the source's name).
  WorkbookResult run(const std::filesystem::path& source, std::optional<uint64_t> length = std::nullopt,
                     std::optional<std::filesystem::path> output = std::nullopt);
};

// The reason of an Unchanged outcome or the text of a Failed one; empty for Shrunk.
std::string text_of(const Outcome& outcome);

// The names in a folder that begin with ".tmp" (candidates left behind).
std::vector<std::string> temporaries(const std::filesystem::path& folder);

// Overwrites a file in place (same inode, no truncation), as another program saving over
// it would.
void overwrite_in_place(const std::filesystem::path& path, const std::string& bytes);

}  // namespace corvane::test
