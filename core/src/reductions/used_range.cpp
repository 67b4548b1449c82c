#include "reductions/used_range.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "sheet/rules.h"
#include "sheet/styles.h"

namespace corvane {
namespace {

constexpr uint64_t kSheetRows = 1'048'576;
constexpr uint32_t kNotANumberStyle = UINT32_MAX;
constexpr uint32_t kRowSlack = 15;
constexpr uint32_t kColumnSlack = 3;

uint32_t excess(uint32_t written, uint32_t content) { return written > content ? written - content : 0; }

// Whether a plan without limits and without a hoist drops anything: only a bare cell
// outside the referenced ranges goes then (the bare cell furthest down or right is one
// when any is).
bool drops_bare_cells(const WorksheetScan& scan) {
  const Extent& bare = scan.bare_extent;
  if (bare.column == 0) return false;  // no bare cell: every cell has a column
  return bare.row > scan.referenced_extent.row || bare.column > scan.referenced_extent.column;
}

// The style a column's empty cells mostly carry, when every row of the column has a
// cell; ties go to the lower style index.
std::optional<uint32_t> dominant_style(const ColumnCells& cells) {
  if (cells.cell_count != kSheetRows) return std::nullopt;
  std::optional<uint32_t> best;
  uint64_t best_count = 0;
  for (const auto& [style, group] : cells.by_style) {
    if (style == kNotANumberStyle) continue;
    if (!best || group.count > best_count) {
      best = style;
      best_count = group.count;
    }
  }
  return best;
}

}  // namespace

std::map<uint32_t, uint32_t> planned_column_hoist(const WorksheetScan& scan) {
  std::map<uint32_t, uint32_t> hoist;
  for (const auto& [column, cells] : scan.column_cells) {
    std::optional<uint32_t> style = dominant_style(cells);
    if (!style) continue;
    auto declared = scan.column_styles.find(column);
    if (declared != scan.column_styles.end() && declared->second == *style) continue;
    // A column whose width a new definition cannot keep keeps its cells instead.
    if (!scan.hoistable_columns.can_hoist(column)) continue;
    hoist[column] = *style;
  }
  return hoist;
}

namespace {

// Whether the Visible plan, merged with the empty-strings plan of the sheet, lets it drop
// more: its blank styles make invisible the empty strings whose style differs from their
// row's or column's by a format that shows nothing.
bool lends_blank_styles(const WorksheetScan& scan, const UsedRangeMode& mode) {
  return std::holds_alternative<UsedRangeVisible>(mode) && scan.empty_string_cells > scan.bare_empty_string_cells;
}

}  // namespace

UsedRangeFigures used_range_figures(const WorksheetScan& scan) {
  UsedRangeFigures f;
  f.content = scan.content_extent;
  f.content.raise(scan.referenced_extent);
  f.written = scan.dimension_extent;
  f.written.raise(scan.written_extent);
  f.excess_rows = excess(f.written.row, f.content.row);
  f.excess_columns = excess(f.written.column, f.content.column);
  f.hoist = planned_column_hoist(scan);
  return f;
}

CellCorner planned_dimension(const WorksheetScan& scan, const UsedRangeFigures& f, const UsedRangeMode& mode,
                             bool count_empty_strings) {
  uint32_t column = f.content.column;
  uint32_t row = std::max(f.content.row, scan.last_formatted_row);
  if (scan.columns_over_bound) {
    // No column figures and no hoist: in Visible mode the painted cells are exactly those
    // the trim keeps, and in Aggressive mode every contentless cell may be one it keeps.
    Extent kept = scan.contentless_extent;
    if (std::holds_alternative<UsedRangeVisible>(mode)) {
      kept = scan.painted_extent;
      if (count_empty_strings) kept.raise(scan.empty_string_extent);
    }
    row = std::max(row, kept.row);
    column = std::max(column, kept.column);
  } else if (const auto* aggressive = std::get_if<UsedRangeAggressive>(&mode)) {
    // Cells the aggressive trim keeps for their protection or alignment still stand in
    // the dimension (judged against their column; a row's style is not known here).
    for (const auto& [c, cells] : scan.column_cells) {
      std::optional<uint32_t> column_style;
      if (auto hoisted = f.hoist.find(c); hoisted != f.hoist.end()) column_style = hoisted->second;
      else if (auto declared = scan.column_styles.find(c); declared != scan.column_styles.end())
        column_style = declared->second;
      uint32_t o = 0;
      for (const auto& [style, group] : cells.by_style)
        if (shows_beyond_row_and_column(style, std::nullopt, column_style, aggressive->shown_styles))
          o = std::max(o, group.last_row);
      row = std::max(row, o);
      if (o != 0) column = std::max(column, c);
    }
  } else {
    // Cells the visible trim keeps still stand in the dimension.
    for (const auto& [c, cells] : scan.column_cells) {
      uint32_t o = 0;
      auto hoisted = f.hoist.find(c);
      if (hoisted != f.hoist.end()) {
        for (const auto& [style, group] : cells.by_style)
          if (style != hoisted->second) o = std::max(o, group.last_row);
      } else {
        o = cells.last_painted_row;
      }
      if (count_empty_strings) o = std::max(o, cells.last_empty_string_row);
      row = std::max(row, o);
      if (o != 0) column = std::max(column, c);
    }
  }
  if (f.excess_columns <= kColumnSlack) column = f.written.column;
  if (f.excess_rows <= kRowSlack) row = f.written.row;
  return CellCorner{column, row};
}

std::vector<Edit> plan_used_range(const SheetScans& sheet_scans, const UsedRangeMode& mode, IdleSheets idle_sheets) {
  std::vector<Edit> edits;
  for (const auto& [part_name, scan] : sheet_scans) {
    if (scan.has_table_parts) continue;
    if (!rows_and_cells_can_be_dropped(scan)) continue;
    UsedRangeFigures f = used_range_figures(scan);
    if (f.excess_rows <= kRowSlack && f.excess_columns <= kColumnSlack && scan.contentless_cells == 0) continue;

    WorksheetEditPlan plan;
    plan.used_range = mode;
    if (f.excess_rows > kRowSlack) plan.last_row = f.content.row;
    if (f.excess_columns > kColumnSlack) plan.last_column = f.content.column;
    // Nothing past the data to trim and nothing to hoist: a sheet whose contentless cells
    // all stay is copied like any other member.
    if (idle_sheets == IdleSheets::Skip && !plan.last_row && !plan.last_column && f.hoist.empty() &&
        !drops_bare_cells(scan) && !lends_blank_styles(scan, mode))
      continue;
    plan.dimension = planned_dimension(scan, f, mode, true);
    plan.dimension_without_empty_strings = planned_dimension(scan, f, mode, false);
    plan.column_hoist = std::move(f.hoist);
    plan.part_name = part_name;
    edits.emplace_back(std::in_place_type<WorksheetEdit>, WorksheetEdit{std::move(plan)});
  }
  return edits;
}

std::vector<Edit> plan_used_range_visible(const PlanContext& context) {
  if (context.blank_styles.empty()) return {};
  return plan_used_range(context.sheet_scans, UsedRangeVisible{context.blank_styles}, context.idle_sheets);
}

std::vector<Edit> plan_used_range_aggressive(const PlanContext& context) {
  UsedRangeAggressive mode;
  if (auto styles = context.metadata_parts.find(std::string(kStylesPart)); styles != context.metadata_parts.end())
    mode.shown_styles = analyse_style_formats(styles->second).shown_when_empty;
  return plan_used_range(context.sheet_scans, mode, context.idle_sheets);
}

}  // namespace corvane
