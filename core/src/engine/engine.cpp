#include "engine/engine.h"

#include <string>

#include "engine/candidate.h"
#include "engine/steps.h"

namespace corvane {
namespace {

WorkbookResult run_pipeline(const std::filesystem::path& source_path, const File& source,
                            const std::filesystem::path& output_path, const RunOptions& options,
                            uint64_t source_length, ProgressSink& sink) {
  auto failed = [&](std::string text) {
    return WorkbookResult::failed(source_path, std::move(text), FailureKind::Other, source_length);
  };
  auto folder = candidate_folder(output_path);
  if (!folder) return failed(folder.error().text());
  auto candidate = create_candidate(*folder);
  if (!candidate) return failed(candidate.error().text());
  if (auto narrowed = limit_permissions_to(candidate->file(), source); !narrowed)
    return failed(narrowed.error().text());

  uint8_t last_percent = 0;
  RunContext ctx{last_percent, sink, source_path, options};
  auto checked = write_checked_candidate(source, *candidate, ctx);
  if (!checked) return failed(checked.error().display());
  // The candidate is deleted when it goes out of scope, unless it was published.
  return publish_or_skip(*candidate, *checked, source_path, output_path, options);
}

}  // namespace

void process_workbook(WorkbookResult& result, const std::filesystem::path& source_path, File source_file,
                      const std::filesystem::path& output_path, const RunOptions& options, uint64_t source_length,
                      ProgressSink& sink) {
  result = run_pipeline(source_path, source_file, output_path, options, source_length, sink);
  source_file.close();
}

}  // namespace corvane
