// The body run once per queued workbook on the batch's parallel pool: refuse a workbook
// whose output name an earlier queued one writes, or one whose run was stopped before it
// began; otherwise announce it, open it read-only, and hand it to the engine. A workbook
// that a stop cut off inside one of the engine's stages is reported as stopped (kind
// Stopped, the engine's "operation cancelled"). Every workbook, refused or not, ends with
// exactly one Finished event.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "base/run.h"
#include "engine/progress_events.h"
#include "engine/result.h"
#include "path_rules.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace corvane {

// Shared by all jobs of one batch; read-only apart from the counter.
struct JobContext {
  const PathSet& collisions;  // queued paths whose file name an earlier one already has
  const RunOptions& options;
  ProgressSink& sink;
  std::atomic<uint64_t>& done;  // workbooks finished so far
  uint64_t total;               // workbooks in the batch
  // Held while a job takes its count and announces it, so the counts reach the page in
  // the order they were taken.
  std::mutex& finishing;
  // The output folder as the batch opened it: every job makes, publishes and deletes its
  // candidate there, wherever the folder has moved since. Null: each job's engine opens
  // the folder by its path.
  std::shared_ptr<const Folder> output_folder;
};

WorkbookResult process_queued_workbook(const JobContext& ctx, const std::filesystem::path& path);

// The file's size from its metadata (links followed); 0 when it cannot be read.
uint64_t file_size_or_zero(const std::filesystem::path& path);

// Opens a workbook for reading only. A path that is no longer a regular file (a FIFO or
// device put in its place after it was queued) is refused with "not a regular file"
// instead of blocking the job; other failures give the system's text.
std::expected<File, std::string> open_workbook_source(const std::filesystem::path& path);

}  // namespace corvane
