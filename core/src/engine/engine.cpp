/*
 * Takes one workbook through the pipeline. It opens the folder that holds the candidate, creates a
 * candidate there named by RandomCandidateNames, narrows its permissions to the source's, writes
 * and checks it, and then publishes or skips it. Failures in opening the folder, creating the
 * candidate or narrowing its permissions become FailureKind::Other results carrying only the
 * error's text. The two process_workbook overloads differ only in whether the folder is opened
 * here.
 */
#include "engine/engine.h"

#include <memory>
#include <string>
#include <utility>

#include "engine/candidate.h"
#include "engine/steps.h"

namespace corvane {
namespace {

WorkbookResult failed_before_candidate(const std::filesystem::path& source_path, const IoError& error,
                                       uint64_t source_length) {
  return WorkbookResult::failed(source_path, error.text(), FailureKind::Other, source_length);
}

WorkbookResult run_pipeline(const std::filesystem::path& source_path, const File& source,
                            std::shared_ptr<const Folder> output_folder, const std::filesystem::path& output_path,
                            const RunOptions& options, uint64_t source_length, ProgressSink& sink) {
  auto failed = [&](std::string text) {
    return WorkbookResult::failed(source_path, std::move(text), FailureKind::Other, source_length);
  };
  RandomCandidateNames names;
  auto candidate = create_candidate(std::move(output_folder), names);
  if (!candidate) return failed(candidate.error().text());
  // This runs before write_checked_candidate puts any source bytes into the candidate.
  if (auto narrowed = limit_permissions_to(candidate->file(), source); !narrowed)
    return failed(narrowed.error().text());

  // Progress starts at 0 for each workbook, and ctx carries it to every stage together with the
  // sink and the options.
  uint8_t last_percent = 0;
  RunContext ctx{last_percent, sink, source_path, options};
  auto checked = write_checked_candidate(source, *candidate, ctx);
  // The checked error is passed whole here, not reduced to text with FailureKind::Other like the
  // failures above.
  if (!checked) return WorkbookResult::failed(source_path, checked.error(), source_length);
  // The candidate is deleted when it goes out of scope, unless it was published.
  return publish_or_skip(*candidate, *checked, source_path, output_path, options);
}

}  // namespace

void process_workbook(WorkbookResult& result, const std::filesystem::path& source_path, File source_file,
                      const std::filesystem::path& output_path, const RunOptions& options, uint64_t source_length,
                      ProgressSink& sink) {
  auto folder = candidate_folder(output_path);
  // A failure to find the folder and a failure to open it both end up in one IoResult, so a single
  // branch reports either.
  IoResult<Folder> opened = folder ? Folder::open(*folder) : IoResult<Folder>(std::unexpected(folder.error()));
  if (!opened) {
    result = failed_before_candidate(source_path, opened.error(), source_length);
  } else {
    result = run_pipeline(source_path, source_file, std::make_shared<const Folder>(std::move(*opened)), output_path,
                          options, source_length, sink);
  }
  // The close comes after the result is set on both branches, so the source is closed on every
  // path before the call returns.
  source_file.close();
}

void process_workbook(WorkbookResult& result, const std::filesystem::path& source_path, File source_file,
                      std::shared_ptr<const Folder> output_folder, const std::filesystem::path& output_path,
                      const RunOptions& options, uint64_t source_length, ProgressSink& sink) {
  result = run_pipeline(source_path, source_file, std::move(output_folder), output_path, options, source_length, sink);
  source_file.close();
}

}  // namespace corvane
