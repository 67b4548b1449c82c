// The stages through which the reductions act inside the pipeline of one workbook:
// before recompression the styles are analysed, the worksheets scanned when a selected
// reduction needs it, every reduction planned and the in-memory edits applied; after the
// candidate has been inspected again, every streamed member is checked against its
// source. Recompression takes the members' new content from what the first stage made.
#pragma once

#include "core_error.h"
#include "inspect.h"
#include "part_edits.h"
#include "platform/file.h"
#include "run.h"
#include "sheet_scan.h"
#include "styles.h"
#include "transforms/reduction.h"

namespace corvane {

struct ReductionStages {
  BlankStyles blank_styles;
  SheetScans scans;
  PartEdits edits;
  TouchedParts touched_parts;
};

// Styles, scans, planning and the in-memory edits, in that order, and the check that no
// edit broke a part it rewrote. Every reduction is planned, selected or not, so a plan
// error of any of them fails the workbook.
Result<ReductionStages> prepare_reductions(const File& source, const InspectedPackage& package, RunContext& ctx);

// Every rewritten worksheet, then every element removal, in ascending name order, read
// side by side with its source; the source members are proved unchanged on the way.
Status check_streamed_members(const File& source, const File& candidate, const std::vector<PartEntry>& parts,
                              const ReductionStages& stages, RunContext& ctx);

// The sheet's scan, or an empty one when it has none.
const WorksheetScan& scan_of(const SheetScans& scans, const std::string& part_name);

}  // namespace corvane
