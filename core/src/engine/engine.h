// One workbook end to end: a candidate beside the output, the source inspected strictly,
// every kept member recompressed into the candidate, the candidate inspected again and
// proved against the source, then published under the output name without replacing
// anything, or discarded. Exactly one WorkbookResult is written on every path; the
// source file is never written to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "base/run.h"
#include "engine/progress_events.h"
#include "engine/result.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace corvane {

// `source_length` is the file's size as the caller read it (0 when that failed). The
// source file is closed before the call returns.
void process_workbook(WorkbookResult& result, const std::filesystem::path& source_path, File source_file,
                      const std::filesystem::path& output_path, const RunOptions& options, uint64_t source_length,
                      ProgressSink& sink);

// The same with the output folder already open, as a batch holds it for all its
// workbooks: the candidate is created, published and deleted in `output_folder` wherever
// that folder has moved since it was opened, under the file name of `output_path`.
// `output_path` (the folder's path as it was given, and that name) names the copy in the
// result's texts.
void process_workbook(WorkbookResult& result, const std::filesystem::path& source_path, File source_file,
                      std::shared_ptr<const Folder> output_folder, const std::filesystem::path& output_path,
                      const RunOptions& options, uint64_t source_length, ProgressSink& sink);

}  // namespace corvane
