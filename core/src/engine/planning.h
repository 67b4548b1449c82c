// The planning phase of one workbook, before a member is written: the styles analysed,
// the worksheets scanned when a selected reduction needs it, every reduction planned, and
// the in-memory edits applied and checked. What it makes is the workbook's plan, which
// the recompression writes from, the checks prove the candidate against, and the
// crediting shares the saving by.
#pragma once

#include <string>

#include "base/core_error.h"
#include "base/package_limits.h"
#include "base/run.h"
#include "engine/part_edits.h"
#include "package/inspect.h"
#include "reductions/reduction.h"
#include "sheet/scan.h"
#include "sheet/styles.h"

namespace corvane {

struct WorkbookPlan {
  BlankStyles blank_styles;  // empty when the package has no styles part
  SheetScans scans;          // empty when no selected reduction needs them
  PartEdits edits;
  TouchedParts touched_parts;  // for the crediting
};

// The Read stage is shared by the source's inspection and the worksheet scan when a scan
// will follow it: called before the source is inspected.
void share_read_stage(RunContext& ctx);

// Styles, scans, planning and the in-memory edits, in that order, and the check that no
// edit broke a part it rewrote. Every reduction is planned, selected or not, so a plan
// error of any of them fails the workbook. `limits` are the source's. `idle_sheets` is
// the planners' (the engine skips idle sheets; the tests plan them too, to show the copy
// stays the same).
Result<WorkbookPlan> plan_workbook(const InspectedFile& source, const PackageLimits& limits, RunContext& ctx,
                                   IdleSheets idle_sheets = IdleSheets::Skip);

// The sheet's scan, or an empty one when it has none.
const WorksheetScan& scan_of(const SheetScans& scans, const std::string& part_name);

}  // namespace corvane
