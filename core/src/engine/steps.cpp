#include "engine/steps.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/checks.h"
#include "engine/checks_as_written.h"
#include "engine/copy_beside_scan.h"
#include "engine/crediting.h"
#include "engine/planning.h"
#include "engine/recompress.h"
#include "package/inspect.h"

namespace corvane {

IoResult<std::filesystem::path> candidate_folder(const std::filesystem::path& output_path) {
  std::filesystem::path folder = output_path.parent_path();
  if (folder.empty()) folder = ".";
  if (folder.is_absolute()) return folder;
  auto current = current_folder();
  if (!current) return std::unexpected(std::move(current.error()));
  return *current / folder;
}

Result<CheckedCandidate> write_checked_candidate(const File& source, const Candidate& candidate, RunContext& ctx,
                                                 IdleSheets idle_sheets) {
  // The run's limits are read here and nowhere else: every phase gets the limits it must
  // apply as an argument, the candidate's own (the output limit in place of the input
  // limit) from here.
  const PackageLimits& limits = ctx.options.limits;
  TRY_ASSIGN(const uint64_t existing, candidate.file().length());
  if (existing != 0) return fail(CoreError::package("candidate output must be empty"));

  share_read_stage(ctx);
  CopyBesideScan copying(candidate.file(), limits, ctx, idle_sheets);
  SheetScanning scanning(limits, ctx, &copying);
  TRY_ASSIGN(InspectedFile inspected, inspect_source_file(source, limits, ctx, scanning.beside()));
  const bool copied = scanning.ran_while_scanning();
  auto planned = [&]() -> Result<WorkbookPlan> {
    if (copied) return copying.take_plan();
    TRY_ASSIGN(SheetFindings findings, scanning.findings(inspected.package));
    return plan_workbook(inspected, std::move(findings), limits, ctx, idle_sheets);
  };
  TRY_ASSIGN(const WorkbookPlan plan, planned());
  // Planning and the in-memory edits were the last to read the retained bytes; released
  // now, they are not held beside the candidate's own while it is inspected.
  RetainedParts().swap(inspected.package.metadata_parts);

  ChecksAsWritten checks(inspected.archive, plan, candidate_limits(limits), ctx);
  auto recompressed = [&]() -> Result<RewriteEffectsByPart> {
    if (copied) {
      if (leaves_members_as_they_are(plan.edits)) return copying.take_copy();
      TRY(copying.empty_candidate());
    }
    return recompress_members(inspected.archive, inspected.package.parts, plan.edits, plan.scans, candidate.file(),
                              limits, ctx, &checks);
  };
  TRY_ASSIGN(const RewriteEffectsByPart effects, recompressed());
  TRY_ASSIGN(const uint64_t candidate_bytes, candidate.file().length());
  TRY_ASSIGN(const InspectedFile written,
             check_candidate(inspected, candidate.file(), plan, candidate_limits(limits), ctx, checks.take()));
  return CheckedCandidate{inspected.package.file_bytes, candidate_bytes,
                          credit_savings(inspected.package, written.package, plan, effects), copied};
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
