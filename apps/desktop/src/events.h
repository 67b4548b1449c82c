// How the page learns what a batch is doing. Every progress event becomes one `file-step`
// event (a workbook's path and either its fraction done or its outcome); every finished
// workbook is followed by a `batch-progress` event with the count of finished workbooks.
// Events that cannot be delivered are dropped without a word.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/run.h"
#include "engine/progress_events.h"
#include "engine/result.h"
#include "event_sink.h"

namespace corvane {

inline constexpr char kFileStepEvent[] = "file-step";
inline constexpr char kBatchProgressEvent[] = "batch-progress";

struct FileStepSaving {
  std::string slug;
  uint64_t bytes = 0;
};

// The payload of `file-step`, keys in this order.
struct FileStep {
  std::string path;                    // as text, U+FFFD for what does not convert
  std::optional<double> fraction;      // null when absent or not finite
  std::optional<std::string> outcome;  // "shrunk", "unchanged", "failed"
  std::optional<FailureKind> why;      // only for "failed"
  std::optional<uint64_t> after_bytes;
  std::vector<FileStepSaving> savings;  // only entries of more than 0 bytes
};

// The payload of `batch-progress`.
struct BatchProgress {
  uint64_t done = 0;
  uint64_t total = 0;
};

// Started: fraction 0.0; Step: its fraction; Finished: the result's outcome, kind, size
// and its savings of more than 0 bytes, in their order.
FileStep file_step_for(const ProgressEvent& event);

std::string file_step_json(const FileStep& step);
std::string batch_progress_json(const BatchProgress& progress);

// Sends the step as `file-step` to every web view.
void emit_file_step(EventSink& events, const FileStep& step);

// `file-step`, and for Finished then `batch-progress`.
void emit_progress_event(EventSink& events, const ProgressEvent& event);

}  // namespace corvane
