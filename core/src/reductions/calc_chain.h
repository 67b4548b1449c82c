// calc-chain: removes the formula calculation chain, which the spreadsheet application
// rebuilds on its own.
#pragma once

#include <vector>

#include "reductions/edit.h"
#include "reductions/reduction.h"

namespace corvane {

// The three removal edits of the member stored as xl/calcChain.xml in any letter case.
std::vector<Edit> plan_calc_chain(const PlanContext& context);

}  // namespace corvane
