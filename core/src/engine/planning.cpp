/*
 * Plans one workbook: the styles analysis and, when a selected reduction needs it, the worksheet
 * scan, then the reductions' plans, the in-memory part edits and their check. SheetScanning runs
 * the same scan as a side task started during inspection. An atomic phase settles once whether the
 * scan's end or the job thread's call to while_scanning->run() came first, and so whether the
 * findings reach findings() or while_scanning->scanned(). Every plan_workbook overload ends in the
 * one taking the package and archive.
 */
#include "engine/planning.h"

#include "engine/edited_copies.h"

namespace corvane {
namespace {

BlankStyles styles_of(const InspectedPackage& package) {
  // Looked up by the lower-cased name that metadata_parts is keyed by; a package without a styles
  // part gets empty BlankStyles.
  if (auto styles = package.metadata_parts.find("xl/styles.xml"); styles != package.metadata_parts.end())
    return analyse_styles(styles->second);
  return {};
}

}  // namespace

Result<SheetFindings> find_in_sheets(const InspectedPackage& package, const ZipArchive& archive,
                                     const PackageLimits& limits, RunContext& ctx) {
  SheetFindings findings;
  findings.blank_styles = styles_of(package);
  if (any_needs_sheet_scan(ctx.options.reductions)) {
    TRY_ASSIGN(findings.scans,
               scan_worksheets(archive, package.parts, package.metadata_parts, findings.blank_styles, limits, ctx));
  }
  return findings;
}

SheetScanning::SheetScanning(const PackageLimits& limits, RunContext& ctx, WhileScanning* while_scanning)
    : limits_(limits), ctx_(ctx), while_scanning_(while_scanning) {}

BesideInspection SheetScanning::beside() {
  if (!any_needs_sheet_scan(ctx_.options.reductions)) return {};
  BesideInspection hook;
  hook.start = [this](const InspectedPackage& labelled, const ZipArchive& archive) -> BesideInspection::Wait {
    pass_.emplace(ctx_, [this, &labelled, &archive](RunContext& ctx) -> Result<SheetFindings> {
      Result<SheetFindings> found = find_in_sheets(labelled, archive, limits_, ctx);
      uint8_t expected = kScanning;
      // The first of the two compare-exchanges to leave kScanning wins. If it is this one, the
      // findings stay in the pass for take(); if the phase is already kCopying, run() has begun
      // and the findings go to scanned() instead.
      if (phase_.compare_exchange_strong(expected, kScanned, std::memory_order_acq_rel)) return found;
      while_scanning_->scanned(std::move(found), labelled, archive, ctx);
      // The pass's own result is empty here, since its findings went to scanned().
      return SheetFindings{};
    });
    return [this, &labelled, &archive](bool succeeded) {
      if (!succeeded) {
        // A failed inspection discards the pass and leaves found_ unset.
        pass_->drop();
        return;
      }
      // A pass no thread has begun would only be run here, after the work that would
      // wait for it; one that has ended has nothing to wait for.
      if (while_scanning_ && !pass_->unclaimed()) {
        uint8_t expected = kScanning;
        // Fails when the scan already reached kScanned, so run() is called only while the scan
        // still runs.
        if (phase_.compare_exchange_strong(expected, kCopying, std::memory_order_acq_rel))
          while_scanning_->run(labelled, archive);
      }
      // Takes the pass's result after run() returns, or at once when the scan has ended or no
      // while_scanning is given.
      found_.emplace(pass_->take());
    };
  };
  return hook;
}

Result<SheetFindings> SheetScanning::findings(const InspectedPackage& source) {
  if (found_) return std::move(*found_);
  // Without a pass's result, only the styles are analysed, with no scans.
  return SheetFindings{styles_of(source), {}};
}

void share_read_stage(RunContext& ctx) {
  if (any_needs_sheet_scan(ctx.options.reductions)) ctx.meter.share(ProgressStage::Read, 2);
}

Result<WorkbookPlan> plan_workbook(const InspectedFile& source, SheetFindings findings, const PackageLimits& limits,
                                   RunContext& ctx, IdleSheets idle_sheets) {
  return plan_workbook(source.package, source.archive, std::move(findings), limits, ctx, idle_sheets);
}

Result<WorkbookPlan> plan_workbook(const InspectedPackage& package, const ZipArchive& archive, SheetFindings findings,
                                   const PackageLimits& limits, RunContext& ctx, IdleSheets idle_sheets) {
  WorkbookPlan plan;
  plan.blank_styles = std::move(findings.blank_styles);
  plan.scans = std::move(findings.scans);
  // The context refers to plan.scans and plan.blank_styles, so the findings must be moved into the
  // plan before it is built.
  const PlanContext context{package, package.metadata_parts, limits, plan.scans, plan.blank_styles, &ctx, idle_sheets};
  TRY_ASSIGN(PlannedReductions planned, plan_reductions(context, ctx.options.reductions));
  plan.touched_parts = std::move(planned.touched_parts);

  TRY_ASSIGN(plan.edits, apply_part_edits(archive, package.parts, package.metadata_parts, std::move(planned.edits),
                                          limits.max_metadata_part_bytes, ctx));
  // The check runs after every edit has been applied, so it sees each rewritten part in its final
  // form.
  TRY(check_edited_copies(plan.edits, package.metadata_parts, archive, limits.max_metadata_part_bytes, ctx));
  return plan;
}

Result<WorkbookPlan> plan_workbook(const InspectedFile& source, const PackageLimits& limits, RunContext& ctx,
                                   IdleSheets idle_sheets) {
  TRY_ASSIGN(SheetFindings findings, find_in_sheets(source.package, source.archive, limits, ctx));
  return plan_workbook(source, std::move(findings), limits, ctx, idle_sheets);
}

const WorksheetScan& scan_of(const SheetScans& scans, const std::string& part_name) {
  // Static, so the reference returned for a missing sheet stays valid after the call.
  static const WorksheetScan kEmpty;
  auto it = scans.find(part_name);
  return it == scans.end() ? kEmpty : it->second;
}

}  // namespace corvane
