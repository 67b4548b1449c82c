// One batch from start to end, on a thread that may block: expand the queued paths again,
// refuse an output folder that holds a queued workbook, create the output folder, find the
// workbooks that would write the same name, run one job per workbook on the parallel
// pool, then sum and sort the results and take the output folder away again when this
// batch made it and wrote nothing into it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/core_error.h"
#include "base/run.h"
#include "engine/progress_events.h"
#include "engine/result.h"
#include "inputs.h"

namespace corvane {

inline constexpr std::string_view kOutputHoldsQueuedText =
    "That folder already holds a workbook you queued. Choose a different one.";

struct BatchSummary {
  std::vector<WorkbookResult> files;  // by bytes saved, largest first; ties in queue order
  uint64_t total_before_bytes = 0;
  uint64_t total_after_bytes = 0;
  uint64_t shrunk = 0;
  uint64_t unchanged = 0;
  uint64_t failed = 0;
  std::vector<std::string> unreadable;  // skipped paths, then name collisions
  double elapsed_seconds = 0.0;
  // The expansion's skips of `unreadable` taken apart, so that a queued workbook that
  // could not be taken (gone, or unreadable, since it was queued) gets a row that says why.
  std::vector<SkippedInput> skipped_paths;
};

// Fails only before any workbook is touched: the output-folder refusal (an Other error,
// shown bare) or an Io error creating the output folder. The jobs report to `sink`.
Result<BatchSummary> run_batch_blocking(const std::vector<std::filesystem::path>& paths, const RunOptions& options,
                                        ProgressSink& sink);

// before - after, 0 when the copy is larger.
uint64_t bytes_saved(const WorkbookResult& result);

}  // namespace corvane
