// The stages through which the reductions act inside the pipeline of one workbook:
// before recompression the styles are analysed, the worksheets scanned when a selected
// reduction needs it, every reduction planned and the in-memory edits applied; after the
// candidate has been inspected again, every streamed member is checked against its
// source. Recompression takes the members' new content from what the first stage made.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/core_error.h"
#include "base/run.h"
#include "engine/part_edits.h"
#include "package/inspect.h"
#include "platform/file.h"
#include "reductions/reduction.h"
#include "sheet/rewrite.h"
#include "sheet/scan.h"
#include "sheet/styles.h"

namespace corvane {

struct ReductionStages {
  BlankStyles blank_styles;
  SheetScans scans;
  PartEdits edits;
  TouchedParts touched_parts;
};

// Styles, scans, planning and the in-memory edits, in that order, and the check that no
// edit broke a part it rewrote. Every reduction is planned, selected or not, so a plan
// error of any of them fails the workbook. `idle_sheets` is the planners' (the engine
// skips idle sheets; the tests plan them too, to show the copy stays the same).
Result<ReductionStages> prepare_reductions(const File& source, const InspectedPackage& package, RunContext& ctx,
                                           IdleSheets idle_sheets = IdleSheets::Skip);

// Every rewritten worksheet, then every element removal, in ascending name order, read
// side by side with its source; the source members are proved unchanged on the way.
Status check_streamed_members(const File& source, const File& candidate, const std::vector<PartEntry>& parts,
                              const ReductionStages& stages, RunContext& ctx);

// The parts whose saving the reductions share, each with the reductions whose edits
// changed it and the weight of each one's share: the parts of `touched_parts` less those
// the edits left as they were.
//  - A part the candidate holds with the source's size and digest was changed by no
//    edit: whatever its compressed size did is the recompression's, nobody's saving.
//  - A rewritten worksheet was changed by the reductions whose pieces of its merged plan
//    changed something in the rewrite (`effects`, by stored name), each weighted by the
//    source bytes its piece left out: conditional-formats for a merged block,
//    empty-strings for a dropped empty-string cell, and for the used range the reduction
//    whose mode the merged plan holds. Under an Aggressive plan that took over a Visible
//    one (both used-range reductions planned the sheet), used-range is weighted by the
//    cells and rows the visible rules alone would have left out and
//    used-range-aggressive by all its own rules left out, so each shows what it does.
//  - Any other part keeps every reduction that touched it, weighted equally.
ChangedParts changed_parts(const ReductionStages& stages, const std::map<std::string, RewriteEffects>& effects,
                           const std::vector<PartEntry>& source, const std::vector<PartEntry>& candidate);

// The sheet's scan, or an empty one when it has none.
const WorksheetScan& scan_of(const SheetScans& scans, const std::string& part_name);

}  // namespace corvane
