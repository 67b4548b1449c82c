// data-model: removes every part of the Power Pivot data model folder.
#pragma once

#include <vector>

#include "reductions/edit.h"
#include "reductions/reduction.h"

namespace corvane {

// The three removal edits of every member under "xl/model/" (any letter case, any
// depth), in member-table order.
std::vector<Edit> plan_data_model(const PlanContext& context);

}  // namespace corvane
