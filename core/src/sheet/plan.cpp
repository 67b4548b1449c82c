#include "sheet/plan.h"

#include <algorithm>

namespace corvane {
namespace {

// Absent < Visible < Aggressive.
int rank(const std::optional<UsedRangeMode>& mode) {
  if (!mode) return 0;
  return std::holds_alternative<UsedRangeAggressive>(*mode) ? 2 : 1;
}

// The blank styles the visible rules judge by: a Visible mode's own, or those an
// Aggressive mode took over from a Visible plan merged into it.
std::optional<BlankStyles> visible_blank_styles(const std::optional<UsedRangeMode>& mode) {
  if (!mode) return std::nullopt;
  if (const auto* visible = std::get_if<UsedRangeVisible>(&*mode)) return visible->blank_styles;
  return std::get<UsedRangeAggressive>(*mode).visible_blank_styles;
}

void take_larger(std::optional<uint32_t>& into, const std::optional<uint32_t>& other) {
  if (other && (!into || *other > *into)) into = other;
}

}  // namespace

void merge_worksheet_plans(WorksheetEditPlan& into, WorksheetEditPlan&& other) {
  take_larger(into.last_row, other.last_row);
  take_larger(into.last_column, other.last_column);
  // When both are Visible, `into` keeps its own blank styles; a Visible mode that gives
  // way to an Aggressive one leaves its blank styles with it.
  std::optional<BlankStyles> visible = visible_blank_styles(into.used_range);
  if (!visible) visible = visible_blank_styles(other.used_range);
  if (rank(other.used_range) > rank(into.used_range)) into.used_range = std::move(other.used_range);
  if (into.used_range && visible)
    if (auto* aggressive = std::get_if<UsedRangeAggressive>(&*into.used_range))
      aggressive->visible_blank_styles = std::move(visible);
  if (!into.dimension) into.dimension = other.dimension;
  if (!into.dimension_without_empty_strings)
    into.dimension_without_empty_strings = other.dimension_without_empty_strings;
  into.drop_empty_strings = into.drop_empty_strings || other.drop_empty_strings;
  for (auto& [column, style] : other.column_hoist) into.column_hoist.insert_or_assign(column, style);
  if (!into.cf_merge) into.cf_merge = std::move(other.cf_merge);
  // Dropping empty-string cells lets the dimension leave them out as well.
  if (into.drop_empty_strings && into.dimension_without_empty_strings)
    into.dimension = into.dimension_without_empty_strings;
}

}  // namespace corvane
