#include "engine/planning.h"

#include "engine/edited_copies.h"

namespace corvane {

void share_read_stage(RunContext& ctx) {
  if (any_needs_sheet_scan(ctx.options.reductions)) ctx.meter.share(ProgressStage::Read, 2);
}

Result<WorkbookPlan> plan_workbook(const InspectedFile& source, const PackageLimits& limits, RunContext& ctx,
                                   IdleSheets idle_sheets) {
  const InspectedPackage& package = source.package;
  const ReductionSet& selection = ctx.options.reductions;
  WorkbookPlan plan;
  if (auto styles = package.metadata_parts.find("xl/styles.xml"); styles != package.metadata_parts.end())
    plan.blank_styles = analyse_styles(styles->second);
  if (any_needs_sheet_scan(selection)) {
    TRY_ASSIGN(plan.scans,
               scan_worksheets(source.archive, package.parts, package.metadata_parts, plan.blank_styles, limits, ctx));
  }
  const PlanContext context{package, package.metadata_parts, limits, plan.scans, plan.blank_styles, &ctx, idle_sheets};
  TRY_ASSIGN(PlannedReductions planned, plan_reductions(context, selection));
  plan.touched_parts = std::move(planned.touched_parts);

  TRY_ASSIGN(plan.edits, apply_part_edits(source.archive, package.parts, package.metadata_parts,
                                          std::move(planned.edits), limits.max_metadata_part_bytes, ctx));
  TRY(check_edited_copies(plan.edits, package.metadata_parts, source.archive, limits.max_metadata_part_bytes, ctx));
  return plan;
}

const WorksheetScan& scan_of(const SheetScans& scans, const std::string& part_name) {
  static const WorksheetScan kEmpty;
  auto it = scans.find(part_name);
  return it == scans.end() ? kEmpty : it->second;
}

}  // namespace corvane
