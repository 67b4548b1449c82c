// external-links: empties the caches of values copied from linked workbooks. The links,
// their sheet names and the formulas stay.
#pragma once

#include <vector>

#include "reductions/edit.h"
#include "reductions/reduction.h"

namespace corvane {

// One RemoveElements "sheetDataSet" per external link part (by content type or by the
// xl/externalLinks/ folder; relationships parts never), in member-table order. Nothing
// is read from the parts themselves.
std::vector<Edit> plan_external_links(const PlanContext& context);

}  // namespace corvane
