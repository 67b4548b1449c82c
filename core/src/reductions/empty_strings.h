// empty-strings: asks the worksheet rewrite to drop cells that hold nothing but an empty
// string where they show nothing their row or column would not show.
#pragma once

#include <vector>

#include "reductions/edit.h"
#include "reductions/reduction.h"

namespace corvane {

// One WorksheetEdit with only drop_empty_strings set per scanned worksheet whose scan saw
// an empty-string cell (empty_string_cells), in part-name order; the rewrite decides cell
// by cell. A sheet whose rows and cells may not be dropped (rows_and_cells_can_be_dropped)
// is left alone.
std::vector<Edit> plan_empty_strings(const PlanContext& context);

}  // namespace corvane
