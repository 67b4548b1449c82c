#include "batch_runner.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "inputs.h"
#include "job.h"
#include "output_folder.h"
#include "path_rules.h"
#include "platform/fs.h"
#include "tbb_parallel_runner.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The folder a workbook sits in; "." for a bare relative name.
fs::path folder_of(const fs::path& file) {
  std::optional<fs::path> parent = path_parent(file);
  if (!parent || parent->empty()) return ".";
  return *parent;
}

bool output_holds_queued(const std::vector<fs::path>& files, const fs::path& output_dir) {
  fs::path output = normalise_path(output_dir);
  for (const fs::path& file : files) {
    if (paths_equal(normalise_path(folder_of(file)), output)) return true;
  }
  return false;
}

std::vector<WorkbookResult> run_jobs(const std::vector<fs::path>& files, const PathSet& collisions,
                                     const RunOptions& options, std::shared_ptr<const Folder> output_folder,
                                     ProgressSink& sink) {
  std::vector<WorkbookResult> results(files.size());
  std::atomic<uint64_t> done{0};
  std::mutex finishing;
  // The jobs lend the core the arena they run in, so the chunks of a large workbook's
  // deflate spread over the cores the other workbooks leave idle.
  RunOptions with_pool = options;
  if (!with_pool.pool) with_pool.pool = std::make_shared<TbbParallelRunner>();
  JobContext ctx{collisions, with_pool, sink, done, files.size(), finishing, std::move(output_folder)};
  // One job per workbook: a grain of one and no chunking, so every workbook is its own
  // task and a stop reaches every job that has not begun.
  tbb::parallel_for(
      tbb::blocked_range<size_t>(0, files.size(), 1),
      [&](const tbb::blocked_range<size_t>& range) {
        for (size_t i = range.begin(); i != range.end(); ++i) results[i] = process_queued_workbook(ctx, files[i]);
      },
      tbb::simple_partitioner());
  return results;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  auto elapsed = std::chrono::steady_clock::now() - start;
  if (elapsed.count() <= 0) return 0.0;
  return std::chrono::duration<double>(elapsed).count();
}

}  // namespace

uint64_t bytes_saved(const WorkbookResult& result) {
  return result.before_bytes > result.after_bytes ? result.before_bytes - result.after_bytes : 0;
}

Result<BatchSummary> run_batch_blocking(const std::vector<fs::path>& paths, const RunOptions& options,
                                        ProgressSink& sink) {
  auto start = std::chrono::steady_clock::now();
  CollectedInputs inputs = collect_input_workbooks(paths);

  if (output_holds_queued(inputs.files, options.output_dir)) {
    return fail(CoreError::other(std::string(kOutputHoldsQueuedText)));
  }
  TRY_ASSIGN(CreatedFolders created, create_output_folder(options.output_dir));
  // Opened once for the whole batch: if the user moves or renames the folder during the
  // run, every copy still goes into it (or is discarded from it), and none is written to
  // whatever the old path names by then.
  auto opened = Folder::open(options.output_dir);
  if (!opened) {
    created.remove_if_empty();
    return fail(std::move(opened.error()));
  }
  auto output_folder = std::make_shared<const Folder>(std::move(*opened));

  BatchSummary summary;
  summary.unreadable = std::move(inputs.skipped);
  summary.skipped_paths = std::move(inputs.skipped_inputs);
  PathSet collisions;
  for (fs::path& p : find_name_collisions(inputs.files)) collisions.insert(std::move(p));
  // Said with the very text of each such workbook's result.
  for (const fs::path& p : collisions) summary.unreadable.push_back(path_text(p) + ": " + std::string(kNameTakenText));

  summary.files = run_jobs(inputs.files, collisions, options, output_folder, sink);
  for (const WorkbookResult& r : summary.files) {
    summary.total_before_bytes += r.before_bytes;
    summary.total_after_bytes += r.after_bytes;
    if (r.outcome.shrunk()) ++summary.shrunk;
    else if (r.outcome.unchanged()) ++summary.unchanged;
    else ++summary.failed;
  }
  summary.elapsed_seconds = seconds_since(start);
  std::stable_sort(summary.files.begin(), summary.files.end(),
                   [](const WorkbookResult& a, const WorkbookResult& b) { return bytes_saved(a) > bytes_saved(b); });
  // By its path, but only while that path still names the folder the run made: a folder
  // the user moved away is theirs now, and what stands at the old path is not this run's.
  if (summary.shrunk == 0 && is_same_folder(*output_folder, options.output_dir)) created.remove_if_empty();
  return summary;
}

}  // namespace corvane
