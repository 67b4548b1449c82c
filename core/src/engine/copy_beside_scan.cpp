/*
 * Copies the source into the candidate on the job's thread while the scan's thread makes the plan,
 * and the atomic given_up_ links the two. The plan is taken first, then either the copy or an
 * emptied candidate.
 */
#include "engine/copy_beside_scan.h"

#include <cstdio>

namespace corvane {

CopyBesideScan::CopyBesideScan(const File& candidate, const PackageLimits& limits, RunContext& ctx,
                               IdleSheets idle_sheets)
    : candidate_(candidate), limits_(limits), ctx_(ctx), idle_sheets_(idle_sheets) {}

void CopyBesideScan::run(const InspectedPackage& source, const ZipArchive& archive) {
  // The job's own bar and sink, on the job's thread, with a meter of its own so that the
  // job's stage is left as the inspection left it.
  RunContext copying{ctx_.last_percent, ctx_.sink, ctx_.source_path, ctx_.options};
  copying.given_up = &given_up_;
  // An empty PartEdits and empty SheetScans make the recompression write every member unchanged,
  // and its result is kept for take_copy whether it succeeded or failed.
  copy_.emplace(recompress_members(archive, source.parts, PartEdits{}, SheetScans{}, candidate_, limits_, copying));
}

void CopyBesideScan::scanned(Result<SheetFindings> findings, const InspectedPackage& source, const ZipArchive& archive,
                             RunContext& ctx) {
  if (findings) plan_.emplace(plan_workbook(source, archive, std::move(*findings), limits_, ctx, idle_sheets_));
  else plan_.emplace(fail(std::move(findings.error())));
  // The copy stops for a failed scan or plan, or for a plan that edits any member, because the
  // candidate will be emptied and rewritten.
  if (!*plan_ || !leaves_members_as_they_are((*plan_)->edits)) given_up_.store(true, std::memory_order_relaxed);
}

Result<WorkbookPlan> CopyBesideScan::take_plan() {
  if (!plan_) return fail(CoreError::other("the plan made beside the copy is missing"));
  return std::move(*plan_);
}

Result<RewriteEffectsByPart> CopyBesideScan::take_copy() {
  if (!copy_) return fail(CoreError::other("the copy made beside the scan is missing"));
  return std::move(*copy_);
}

Status CopyBesideScan::empty_candidate() {
  // Truncating leaves the file position where the copy stopped, so the seek back to 0 lets the
  // recompression write from the start.
  TRY(candidate_.truncate(0));
  TRY(candidate_.seek(0, SEEK_SET));
  return ok();
}

}  // namespace corvane
