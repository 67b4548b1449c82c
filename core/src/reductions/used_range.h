// used-range and used-range-aggressive: trim the empty cells and rows past the data of
// each worksheet. Visible mode drops only what shows nothing beyond its row or column
// (blank styles count as showing nothing); aggressive mode drops every empty cell past
// the data. Both plan from the worksheet scans alone.
#pragma once

#include <map>
#include <vector>

#include "reductions/edit.h"
#include "reductions/reduction.h"
#include "sheet/plan.h"
#include "sheet/scan.h"

namespace corvane {

// used-range: declines (empty list) when the workbook has no blank styles.
std::vector<Edit> plan_used_range_visible(const PlanContext& context);
// used-range-aggressive, carrying the formats whose protection or alignment shows on an
// empty cell (from the styles part among the metadata parts; none without it).
std::vector<Edit> plan_used_range_aggressive(const PlanContext& context);

// One WorksheetEdit per sheet with room to shrink (more than 15 excess rows, more than 3
// excess columns, a column style to hoist, a contentless cell that shows what its row and
// column show lying outside the referenced ranges, or, in Visible mode, an empty string
// that its blank styles let the empty-strings plan drop), in part-name order. Sheets that
// name tables whose size was not read, and sheets whose rows and cells may not be dropped
// (rows_and_cells_can_be_dropped), are left alone. A column with a cell in every row
// takes its cells' most common style into its definition only when it keeps its width
// (HoistableColumns); otherwise it keeps its cells. A sheet whose column figures the scan
// dropped (columns_over_bound) takes no hoist. With IdleSheets::Plan a sheet with room
// to shrink by the figures alone is planned even when its plan would change nothing.
std::vector<Edit> plan_used_range(const SheetScans& sheet_scans, const UsedRangeMode& mode,
                                  IdleSheets idle_sheets = IdleSheets::Skip);

// The column styles a used-range plan of the sheet hoists: a column with a cell in every
// row takes its empty cells' most common style (ties to the lower index) when its
// definition does not declare that style already and the new definition keeps the
// column's width.
std::map<uint32_t, uint32_t> planned_column_hoist(const WorksheetScan& scan);

// What planned_dimension needs of one sheet besides its scan.
struct UsedRangeFigures {
  Extent content;  // the content corner (row first)
  Extent written;  // the written corner (row first)
  uint32_t excess_rows = 0;
  uint32_t excess_columns = 0;
  std::map<uint32_t, uint32_t> hoist;  // column -> style
};

UsedRangeFigures used_range_figures(const WorksheetScan& scan);

// The new bottom-right corner of the dimension, column first (which the rewrite raises
// further to every cell the merged plan keeps, SheetRules::kept_cells_corner), planned as
// the content corner, raised
// to the last formatted row and to the cells the trim keeps past it (in Visible mode those
// that show something, in Aggressive mode those that show their protection or alignment
// beyond their column's). An axis that is not trimmed keeps its written extent. Without
// the column figures (columns_over_bound) the kept cells are the painted ones in Visible
// mode (and the empty strings when counted), and every contentless cell in Aggressive
// mode.
CellCorner planned_dimension(const WorksheetScan& scan, const UsedRangeFigures& figures, const UsedRangeMode& mode,
                             bool count_empty_strings);

}  // namespace corvane
