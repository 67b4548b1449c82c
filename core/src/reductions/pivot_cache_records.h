// pivot-cache-records: removes the records part of every pivot cache whose source is a
// range of this same workbook, and marks its definition to be refreshed on open without
// saved data. Everything is read from the texts that inspection kept, with the markup
// scanners; whatever is missing or unexpected leaves that cache alone. The records may be
// the only copy of the data, so they go only when the source provably lies in this
// workbook and a refresh can read it: a plain range on one of its worksheets (a sheet
// the workbook lists whose relationship points to a worksheet part; a chartsheet holds
// no cells), or a name (defined name or table) whose every definition is one, with no
// "#REF!" and nothing of another workbook in it. Every other source keeps its records.
#pragma once

#include <vector>

#include "reductions/edit.h"
#include "reductions/reduction.h"

namespace corvane {

// Seven edits per cache from this workbook, in package order of the definitions: the
// three removal edits of the records part, then on the definition saveData=0,
// refreshOnLoad=1 and the removal of its relationship id and of recordCount.
std::vector<Edit> plan_pivot_cache_records(const PlanContext& context);

}  // namespace corvane
