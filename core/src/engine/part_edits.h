// What the reduction stages hand to the recompression and to the checks of a candidate:
// the members to leave out and the members whose content they supply, all keyed by the
// member name as the package stores it (ordered by bytes), and the in-memory edits that
// turn a workbook's planned edits into them before a single member is written. With no
// edits every collection is empty and every member is copied.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/core_error.h"
#include "base/run.h"
#include "package/content_types.h"
#include "package/inspect.h"
#include "reductions/edit.h"
#include "sheet/plan.h"
#include "zip/reader.h"

namespace corvane {

struct PartEdits {
  // Members left out of the candidate.
  std::set<std::string> removed;
  // Members rewritten in memory: the whole new body of each, written unchanged.
  std::map<std::string, std::string> rewritten;
  // Worksheets rewritten as a stream: the one merged plan of each.
  std::map<std::string, WorksheetEditPlan> worksheet_plans;
  // Members streamed without every element of a local name: member -> that name.
  std::map<std::string, std::string> element_removals;
};

// True when the edits leave every member as it is: nothing removed, rewritten or
// streamed through an edit, so the candidate is the source's members copied.
bool leaves_members_as_they_are(const PartEdits& edits);

// The members whose content is streamed through an edit rather than copied or taken
// from `rewritten`: the keys of the worksheet plans and of the element removals.
std::set<std::string> streamed_members(const PartEdits& edits);

// Applies the selected reductions' edits, in their list order, to what the candidate's
// writer needs. Removals are collected first (each with the member's own relationships
// part), so a removal beats every other edit of its part. Text edits (content types,
// relationships, root attributes) build on the part's current body: its rewritten body,
// else the bytes inspection kept in `metadata_parts` (keyed by lower-cased name), else
// the member read from `archive`. A `ReplacePart` must be the first in-memory change of
// its part and yields to a worksheet plan; the plans of one worksheet merge; element
// removals of one part must name the same element. A relationships part left without
// any relationship is removed. No key of the three maps is in `removed` on return.
//
// Edit names are looked up ignoring ASCII case; results carry the stored names. Edits of
// parts the package does not hold, and members the archive cannot open, are passed over.
//
// Errors: ResourceLimit "part too large to edit in memory: {name}" for a member read
// from the archive whose declared size passes `limit`; Io for a failed read; Verification
// "source changed since inspection: {name}" when such a member is not the one inspection
// hashed; Package "two reductions edited the same part: {name}"; and the text edits' own
// errors, unchanged.
//
// The edits are taken by value and their bytes and plans move into the result, so a
// caller that is done with them hands them over (std::move) and each replaced part is
// held once. The Overrides and relationships that the removals drop are cut out of each
// part once for the whole run, with the text the drops one at a time would give; a
// part's errors come at the first drop that reaches it. A stop (or the deadline, `ctx`)
// is tested before every edit and before every relationships part read or cut for the
// drops: Cancelled.
Result<PartEdits> apply_part_edits(const ZipArchive& archive, const std::vector<PartEntry>& parts,
                                   const RetainedParts& metadata_parts, std::vector<Edit> edits, uint64_t limit,
                                   RunContext& ctx);

// True when some "Relationship" in the text is preceded by "<" or ":" and followed by a
// Unicode white-space character, "/" or ">": a start tag of a relationship, prefixed or
// not, and never the `Relationships` root or an unprefixed end tag. A textual test, so a
// start tag inside a comment counts.
bool has_relationship_element(std::string_view text);

}  // namespace corvane
