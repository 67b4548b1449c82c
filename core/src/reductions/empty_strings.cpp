#include "reductions/empty_strings.h"

#include "reductions/used_range.h"

namespace corvane {

std::vector<Edit> plan_empty_strings(const PlanContext& context) {
  std::vector<Edit> edits;
  for (const auto& [part_name, scan] : context.sheet_scans) {
    if (!rows_and_cells_can_be_dropped(scan)) continue;
    // A sheet without a cell to drop is copied like any other member. A column style
    // that a used-range plan hoists makes the column's empty strings of that style show
    // nothing, though against the sheet's own column styles they show their format.
    if (context.idle_sheets == IdleSheets::Skip && scan.empty_string_cells == 0 && planned_column_hoist(scan).empty())
      continue;
    WorksheetEditPlan plan;
    plan.part_name = part_name;
    plan.drop_empty_strings = true;
    edits.emplace_back(std::in_place_type<WorksheetEdit>, WorksheetEdit{std::move(plan)});
  }
  return edits;
}

}  // namespace corvane
