// empty-strings: asks the worksheet rewrite to drop cells that hold nothing but an empty
// string where they show nothing their row or column would not show.
#pragma once

#include <vector>

#include "reductions/edit.h"
#include "reductions/reduction.h"

namespace corvane {

// One WorksheetEdit with only drop_empty_strings set per scanned worksheet whose scan saw
// an empty-string cell (empty_string_cells) or in which a used-range plan hoists a column
// style (planned_column_hoist: the hoist can make empty strings of that style show
// nothing), in part-name order; the rewrite decides cell by cell. With IdleSheets::Plan
// every scanned worksheet is planned. A sheet whose rows and cells may not be dropped
// (rows_and_cells_can_be_dropped) is left alone.
std::vector<Edit> plan_empty_strings(const PlanContext& context);

}  // namespace corvane
