// The crediting of one workbook, before the publish decision: the saving the candidate
// shows over the source is shared among the reductions whose edits changed each part.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/reduction_ids.h"
#include "engine/planning.h"
#include "package/inspect.h"
#include "reductions/reduction.h"
#include "sheet/rewrite.h"

namespace corvane {

// What each worksheet rewrite changed, by the worksheet's stored name.
using RewriteEffectsByPart = std::map<std::string, RewriteEffects>;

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
ChangedParts changed_parts(const WorkbookPlan& plan, const RewriteEffectsByPart& effects,
                           const std::vector<PartEntry>& source, const std::vector<PartEntry>& candidate);

// The savings of the reductions: attribute_savings over the changed parts.
std::vector<ReductionSaving> credit_savings(const InspectedPackage& source, const InspectedPackage& candidate,
                                            const WorkbookPlan& plan, const RewriteEffectsByPart& effects);

}  // namespace corvane
