/*
 * Decides, from a worksheet's merged edit plan and its scan, which cells and rows the rewrite
 * drops and what the rebuilt dimension says. The constructor records columns whose first row is
 * painted, that have a formatted row below, and whose cells are all counted in the scan's by-style
 * groups; drop_cell never drops that row of such a column. drop_cell is the central test.
 * kept_cells_corner asks it about each column's last cell of each kind to find how far the kept
 * cells reach, and rebuilt_dimension raises the planned dimension to that corner.
 */
#include "sheet/rules.h"

#include <algorithm>
#include <string>
#include <vector>

#include "xml/writer.h"

namespace corvane {
namespace {

// Returned when the plan has no blank styles, so callers can always hold a reference.
const BlankStyles kNoBlankStyles;

}  // namespace

// Uses a Visible mode's own blank styles, else those an Aggressive mode took over from a merged
// Visible plan, else none.
const BlankStyles& SheetRules::visible_blank_styles() const {
  if (plan_.used_range) {
    if (const auto* visible = std::get_if<UsedRangeVisible>(&*plan_.used_range)) return visible->blank_styles;
    if (const auto& taken = std::get<UsedRangeAggressive>(*plan_.used_range).visible_blank_styles) return *taken;
  }
  return kNoBlankStyles;
}

SheetRules::SheetRules(const WorksheetEditPlan& plan, const WorksheetScan& scan) : plan_(plan), scan_(scan) {
  if (!plan_.used_range) return;
  for (const auto& [column, cells] : scan_.column_cells) {
    if (!cells.first_row_painted || cells.first_formatted_row_below == 0) continue;
    uint64_t contentless = 0;
    for (const auto& [style, group] : cells.by_style) contentless += group.count;
    // The column is recorded only when the group counts add up to the whole column: 5 cells in
    // groups of 3 and 2 record it, but groups adding up to 4 do not.
    if (contentless == cells.cell_count) first_row_keepers_[column] = cells.first_formatted_row_below;
  }
}

std::optional<uint32_t> SheetRules::first_row_kept_by(uint32_t column) const {
  auto it = first_row_keepers_.find(column);
  if (it == first_row_keepers_.end()) return std::nullopt;
  return it->second;
}

CellCorner SheetRules::kept_cells_corner() const {
  CellCorner corner;
  if (!plan_.used_range) return corner;
  auto raise = [&](uint32_t column, uint32_t row) {
    corner.column = std::max(corner.column, column);
    corner.row = std::max(corner.row, row);
  };
  if (scan_.columns_over_bound) {
    // Without the column figures, and so without a hoist: every cell either trim keeps
    // shows something beyond its row and column (a format whose protection or alignment
    // shows is never blank), so it is painted as the scan judged it, or it is an empty
    // string, which the visible trim with the empty strings dropped does not keep.
    Extent kept = scan_.painted_extent;
    if (!(plan_.drop_empty_strings && std::holds_alternative<UsedRangeVisible>(*plan_.used_range)))
      kept.raise(scan_.empty_string_extent);
    raise(kept.column, kept.row);
    return corner;
  }
  // Each kind is tested at its last row only. If one kind's cells end at row 12 and another's at
  // row 40, only the cell at row 40 is tested for that kind, and the corner rises to row 40 only
  // if that cell is kept.
  for (const auto& [column, cells] : scan_.column_cells) {
    for (const auto& [kind, last_row] : cells.last_row_by_kind)
      if (!drop_cell(column, last_row, kind.style, kind.row_style, CellContent{false, kind.has_value_element, false}))
        raise(column, last_row);
  }
  for (const auto& [column, row] : first_row_keepers_) raise(column, row);
  return corner;
}

// A hoisted style wins over the scanned one, so cells are judged against the style their column
// carries after the rewrite.
std::optional<uint32_t> SheetRules::column_style(uint32_t column) const {
  if (auto it = plan_.column_hoist.find(column); it != plan_.column_hoist.end()) return it->second;
  if (auto it = scan_.column_styles.find(column); it != scan_.column_styles.end()) return it->second;
  return std::nullopt;
}

bool SheetRules::invisible(uint32_t column, uint32_t style, std::optional<uint32_t> row_style,
                           const BlankStyles& blank_styles) const {
  return cell_is_invisible(style, row_style, column_style(column), blank_styles);
}

// The tests run in order, and the first that decides wins. A cell with content stays. An empty
// string under drop_empty_strings goes by the visible blank styles alone, even inside the
// referenced extent. Cells in the referenced extent or on a kept first row stay. An invisible cell
// without a value element goes. Past last_row or last_column, the Aggressive mode drops what shows
// nothing beyond its row and column. The Visible mode keeps value elements and drops invisible
// cells.
bool SheetRules::drop_cell(uint32_t column, uint32_t row, uint32_t style, std::optional<uint32_t> row_style,
                           const CellContent& content) const {
  if (content.has_content) return false;
  if (content.has_value_element && plan_.drop_empty_strings)
    return invisible(column, style, row_style, visible_blank_styles());
  const Extent& referenced = scan_.referenced_extent;
  if (row <= referenced.row && column <= referenced.column) return false;
  if (plan_.used_range && first_row_kept_by(column) == row) return false;
  if (plan_.used_range && !content.has_value_element && invisible(column, style, row_style, kNoBlankStyles))
    return true;
  bool within_columns = !plan_.last_column || column <= *plan_.last_column;
  bool within_rows = !plan_.last_row || row <= *plan_.last_row;
  if (within_columns && within_rows) return false;
  if (!plan_.used_range) return false;
  if (const auto* aggressive = std::get_if<UsedRangeAggressive>(&*plan_.used_range))
    return !shows_beyond_row_and_column(style, row_style, column_style(column), aggressive->shown_styles);
  if (content.has_value_element) return false;
  return invisible(column, style, row_style, std::get<UsedRangeVisible>(*plan_.used_range).blank_styles);
}

bool SheetRules::past_last_row(const RowTag& row) const {
  // A row without a number is never past, and no row is past when the plan has no last row.
  return plan_.last_row && row.number && *row.number > *plan_.last_row;
}

bool SheetRules::drop_row(const RowTag& row) const {
  // Formatted rows, and every row when rows are hidden by default, stay even past the last row.
  return past_last_row(row) && !scan_.rows_hidden_by_default && !row.formatted;
}

Result<OwnedXmlEvent> SheetRules::rebuilt_dimension(const XmlEvent& source) const {
  CellCorner corner = plan_.dimension.value_or(CellCorner{});
  const CellCorner kept = kept_cells_corner();
  corner.column = std::max(corner.column, kept.column);
  corner.row = std::max(corner.row, kept.row);
  std::vector<XmlAttribute> attributes;
  AttributeIterator it = source.attributes();
  while (auto a = it.next())
    if (*a && (*a)->name != "ref") attributes.push_back(**a);
  std::string ref =
      "A1:" + column_letters(std::max<uint32_t>(corner.column, 1)) + std::to_string(std::max<uint32_t>(corner.row, 1));
  attributes.push_back(XmlAttribute{"ref", ref, '"'});
  return build_tag(source.kind, source.name, attributes);
}

bool shows_beyond_row_and_column(uint32_t style, std::optional<uint32_t> row_style,
                                 std::optional<uint32_t> column_style, const std::set<uint32_t>& shown_styles) {
  // A style that is not a number, or an empty shown set, never shows more. Otherwise the cell
  // shows more when cell_shows_nothing_more fails with a predicate that holds for every style
  // outside shown_styles.
  if (style == kStyleNotANumber || shown_styles.empty()) return false;
  return !cell_shows_nothing_more(style, row_style, column_style,
                                  [&](uint32_t s) { return !shown_styles.contains(s); });
}

}  // namespace corvane
