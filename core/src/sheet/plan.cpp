#include "sheet/plan.h"

#include <algorithm>

namespace corvane {
namespace {

// Absent < Visible < Aggressive.
int rank(const std::optional<UsedRangeMode>& mode) {
  if (!mode) return 0;
  return std::holds_alternative<UsedRangeAggressive>(*mode) ? 2 : 1;
}

void take_larger(std::optional<uint32_t>& into, const std::optional<uint32_t>& other) {
  if (other && (!into || *other > *into)) into = other;
}

}  // namespace

void merge_worksheet_plans(WorksheetEditPlan& into, WorksheetEditPlan&& other) {
  take_larger(into.last_row, other.last_row);
  take_larger(into.last_column, other.last_column);
  // When both are Visible, `into` keeps its own blank styles.
  if (rank(other.used_range) > rank(into.used_range)) into.used_range = std::move(other.used_range);
  if (!into.dimension) into.dimension = other.dimension;
  if (!into.dimension_without_empty_strings) into.dimension_without_empty_strings = other.dimension_without_empty_strings;
  into.drop_empty_strings = into.drop_empty_strings || other.drop_empty_strings;
  for (auto& [column, style] : other.column_hoist) into.column_hoist.insert_or_assign(column, style);
  if (!into.cf_merge) into.cf_merge = std::move(other.cf_merge);
  // Dropping empty-string cells lets the dimension leave them out as well.
  if (into.drop_empty_strings && into.dimension_without_empty_strings)
    into.dimension = into.dimension_without_empty_strings;
}

}  // namespace corvane
