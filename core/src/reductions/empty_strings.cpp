#include "reductions/empty_strings.h"

namespace corvane {

std::vector<Edit> plan_empty_strings(const PlanContext& context) {
  std::vector<Edit> edits;
  for (const auto& [part_name, scan] : context.sheet_scans) {
    // A sheet without a cell to drop is copied like any other member.
    if (scan.empty_string_cells == 0 || !rows_and_cells_can_be_dropped(scan)) continue;
    WorksheetEditPlan plan;
    plan.part_name = part_name;
    plan.drop_empty_strings = true;
    edits.emplace_back(std::in_place_type<WorksheetEdit>, WorksheetEdit{std::move(plan)});
  }
  return edits;
}

}  // namespace corvane
