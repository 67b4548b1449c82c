// How the engine reaches the ten reductions: the interface each implements, the
// read-only view of one workbook that every plan receives, the planning of all ten on a
// workbook, and the sharing of the real saving among the reductions that touched a part.
// Nothing is estimated before the candidate is written: savings come only from
// comparing the source with the re-inspected candidate.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/core_error.h"
#include "base/package_limits.h"
#include "base/reduction_ids.h"
#include "base/run.h"
#include "package/inspect.h"
#include "reductions/edit.h"
#include "reductions/registry.h"
#include "sheet/scan.h"
#include "sheet/styles.h"

namespace corvane {

// Whether the planners leave out a sheet whose plan could change nothing (a sheet without
// an empty string to drop, or without anything past its data to trim). The engine always
// leaves such sheets out; planning them all is how the tests show that leaving them out
// never changes a copy.
enum class IdleSheets : uint8_t { Skip, Plan };

// One workbook as every plan sees it. Owns nothing: the engine keeps everything alive
// and unchanged until planning is done.
struct PlanContext {
  const InspectedPackage& package;
  const RetainedParts& metadata_parts;  // lower-cased member name -> bytes kept in memory
  const PackageLimits& limits;
  const SheetScans& sheet_scans;    // empty when no scan ran
  const BlankStyles& blank_styles;  // empty when the package has no styles part
  // The workbook's run, whose stop flag and deadline long plans test; none when a plan
  // is made outside a run.
  RunContext* run = nullptr;
  IdleSheets idle_sheets = IdleSheets::Skip;
};

// The heartbeat of a long plan: counts one unit of work in `work` and, every 4096 units,
// runs the heartbeat of stage Read on the context's run, which fails with Cancelled when
// a stop was requested or the deadline has passed. Nothing without a run.
Status plan_heartbeat(const PlanContext& context, uint64_t& work);

// A reduction. Implementations carry no data: one shared immutable instance each, all
// input coming from the arguments. `plan` only reads the context.
class Reduction {
 public:
  virtual ~Reduction() = default;
  virtual ReductionId id() const = 0;
  virtual Safety safety() const = 0;
  virtual std::string_view description() const = 0;
  // True when the reduction can only be planned from worksheet scans.
  virtual bool needs_sheet_scan() const = 0;
  // The edits this reduction would make to the workbook, in its own order; empty when
  // there is nothing of its kind.
  virtual Result<std::vector<Edit>> plan(const PlanContext& context) const = 0;
};

// Ten references indexed by ReductionId.
using ReductionTable = std::array<const Reduction*, kReductionCount>;

// The table of the ten implementations.
const ReductionTable& reduction_table();
const Reduction& reduction(ReductionId id);

// Part name (as stored, byte order) -> the selected reductions whose edits name it.
using TouchedParts = std::map<std::string, ReductionSet>;

struct PlannedReductions {
  std::vector<Edit> edits;  // selected reductions only, in id order, each in its plan's order
  TouchedParts touched_parts;
};

// True when some selected reduction needs the worksheet scan.
bool any_needs_sheet_scan(const ReductionSet& selection);
bool any_needs_sheet_scan(const ReductionSet& selection, const ReductionTable& table);

// Plans every reduction, selected or not, in id order, and keeps the edits of the
// selected ones. A reduction that needs the scan is passed over when `sheet_scans` is
// empty. The first plan error of any reduction, selected or not, is the result. With a
// run, the heartbeat of stage Read comes before each reduction is planned, so a stop is
// seen between plans as well as inside the long ones.
Result<PlannedReductions> plan_reductions(const PlanContext& context, const ReductionSet& selection);
Result<PlannedReductions> plan_reductions(const PlanContext& context, const ReductionSet& selection,
                                          const ReductionTable& table);

// Part name -> the reductions whose edits changed it, each with the weight of its share
// of the part's credit: the source bytes its edits left out, where the rewrite counted
// them, else 1.
using ChangedParts = std::map<std::string, std::map<ReductionId, uint64_t>>;

// Credits the reductions with what their edits saved, part by part. The rule:
//  - A part the candidate no longer holds was removed by its edits: it is credited its
//    whole source compressed size.
//  - A part that kept or grew its compressed size is credited nothing.
//  - A part that shrank by m compressed bytes is credited the share of its source
//    compressed size t that the edits removed from its decompressed bytes: t x (source
//    decompressed size - candidate decompressed size) / source decompressed size, never
//    more than m (and nothing when the decompressed part did not shrink). The rest of m
//    is the recompression's, which only the totals show: a stored sheet that loses one
//    empty cell is credited the cell's bytes, not what deflating the sheet saved.
//  - A part's credit is shared among its reductions in proportion to their weights (equal
//    shares when every weight is 0), rounded down, the lowest id also taking what the
//    rounding left.
//  - When the credits of all parts add up to more than the file saved (source file bytes
//    - candidate file bytes; members nobody changed may have grown), every total is
//    scaled down in proportion, rounded down.
// Totals in ascending id order; a reduction is listed when one of its parts shrank, even
// with a total of 0.
std::vector<ReductionSaving> attribute_savings(const InspectedPackage& source, const InspectedPackage& candidate,
                                               const ChangedParts& changed_parts);
// The same with every touching reduction weighted equally.
std::vector<ReductionSaving> attribute_savings(const InspectedPackage& source, const InspectedPackage& candidate,
                                               const TouchedParts& touched_parts);

}  // namespace corvane
