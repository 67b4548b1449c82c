#include "engine/steps.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "engine/part_edits.h"
#include "engine/recompress.h"
#include "engine/reduction_stages.h"
#include "engine/verify_candidate.h"
#include "package/inspect.h"
#include "reductions/reduction.h"

namespace corvane {

namespace {

// The source bytes the checks of a candidate read: every streamed member and every
// member copied unchanged (a body rewritten in memory is checked by its digest alone).
uint64_t checked_bytes(const std::vector<PartEntry>& parts, const PartEdits& edits,
                       const std::set<std::string>& streamed) {
  uint64_t total = 0;
  for (const PartEntry& part : parts)
    if (!edits.removed.contains(part.name) && (streamed.contains(part.name) || !edits.rewritten.contains(part.name)))
      total += part.size;
  return total;
}

}  // namespace

IoResult<std::filesystem::path> candidate_folder(const std::filesystem::path& output_path) {
  std::filesystem::path folder = output_path.parent_path();
  if (folder.empty()) folder = ".";
  if (folder.is_absolute()) return folder;
  auto current = current_folder();
  if (!current) return std::unexpected(std::move(current.error()));
  return *current / folder;
}

CoreError copy_inspection_error(CoreError error) {
  switch (error.kind()) {
    case ErrorKind::Zip:
    case ErrorKind::Package:
    case ErrorKind::Other:
    case ErrorKind::Unsupported:
    case ErrorKind::NotWorkbook:
      return CoreError::verification("the written copy failed its own inspection: " + error.display());
    case ErrorKind::Io:
    case ErrorKind::ResourceLimit:
    case ErrorKind::Verification:
    case ErrorKind::Cancelled:
      break;
  }
  return error;
}

Result<CheckedCandidate> write_checked_candidate(const File& source, const Candidate& candidate, RunContext& ctx,
                                                 IdleSheets idle_sheets) {
  const PackageLimits& limits = ctx.options.limits;
  TRY_ASSIGN(const uint64_t existing, candidate.file().length());
  if (existing != 0) return fail(CoreError::package("candidate output must be empty"));

  // The source's inspection and the worksheet scan each fill half of the Read stage, and
  // the candidate's inspection and the checks each half of the Verify stage, so that the
  // bar moves through both passes of each.
  if (any_needs_sheet_scan(ctx.options.reductions)) ctx.meter.share(ProgressStage::Read, 2);
  TRY_ASSIGN(InspectedPackage package, inspect_package(source, limits, ctx));
  TRY_ASSIGN(const ReductionStages stages, prepare_reductions(source, package, ctx, idle_sheets));
  // Planning and the in-memory edits were the last to read the retained bytes; released
  // now, they are not held beside the candidate's own while it is inspected.
  MetadataParts().swap(package.metadata_parts);
  const PartEdits& edits = stages.edits;

  TRY_ASSIGN(const auto effects, recompress_members(source, package.parts, edits, stages.scans, candidate.file(),
                                                   limits.max_output_bytes, ctx));
  TRY_ASSIGN(const uint64_t candidate_bytes, candidate.file().length());

  PackageLimits output_limits = limits;
  output_limits.max_input_bytes = limits.max_output_bytes;
  ctx.meter.share(ProgressStage::Verify, 2);
  auto written = inspect_candidate(candidate.file(), output_limits, ctx);
  if (!written) return fail(copy_inspection_error(std::move(written.error())));

  {
    const std::set<std::string> streamed = streamed_members(edits);
    MeteredStage stage(ctx.meter, ProgressStage::Verify, checked_bytes(package.parts, edits, streamed));
    TRY(check_streamed_members(source, candidate.file(), package.parts, stages, ctx));
    TRY(verify_candidate(source, candidate.file(), package.parts, written->parts, edits.removed, edits.rewritten,
                         streamed, ctx));
  }

  return CheckedCandidate{package.file_bytes, candidate_bytes,
                          attribute_savings(package, *written, changed_parts(stages, effects, package.parts,
                                                                            written->parts))};
}

WorkbookResult publish_or_skip(Candidate& candidate, const CheckedCandidate& checked,
                               const std::filesystem::path& source_path, const std::filesystem::path& output_path,
                               const RunOptions& options) {
  // The inspected length is the size of what was processed. It equals the caller's
  // length unless the caller could not read the size (0) or the file changed between
  // the two readings; either way a result must never show a copy larger than its source.
  const uint64_t source_bytes = checked.source_bytes;
  const uint64_t before = source_bytes;
  const uint64_t candidate_bytes = checked.candidate_bytes;
  auto not_written = [&](Outcome outcome) {
    WorkbookResult r;
    r.path = source_path;
    r.before_bytes = before;
    r.after_bytes = before;
    r.outcome = std::move(outcome);
    return r;
  };

  if (candidate_bytes >= source_bytes) return not_written(Outcome::Unchanged{std::string(kAlreadySmallest)});
  const double ratio =
      static_cast<double>(source_bytes - candidate_bytes) / static_cast<double>(std::max<uint64_t>(before, 1));
  if (options.min_saving_fraction > ratio) return not_written(Outcome::Unchanged{std::string(kSavingBelowThreshold)});

  if (auto r = candidate.file().seek(0, SEEK_SET); !r)
    return not_written(Outcome::Failed{r.error().text(), FailureKind::Other});
  if (is_cancelled(options))
    return not_written(Outcome::Failed{std::string(kStoppedBeforePublishText), FailureKind::Stopped});

  if (auto r = publish(candidate, output_path); !r) {
    if (r.error().name_exists)
      return not_written(
          Outcome::Failed{destination_taken_text(output_path, r.error().error.text()), FailureKind::DestinationTaken});
    return not_written(Outcome::Failed{r.error().error.text(), FailureKind::Other});
  }

  WorkbookResult r;
  r.path = source_path;
  r.before_bytes = before;
  r.after_bytes = candidate_bytes;
  r.savings = checked.savings;
  r.outcome = Outcome::Shrunk{};
  return r;
}

}  // namespace corvane
