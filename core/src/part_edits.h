// What the reduction stages hand to the recompression and to the checks of a candidate:
// the members to leave out and the members whose content they supply, all keyed by the
// member name as the package stores it. With no reduction stage at work every
// collection is empty and every member is copied.
#pragma once

#include <map>
#include <set>
#include <string>

namespace corvane {

struct PartEdits {
  // Members left out of the candidate.
  std::set<std::string> removed;
  // Members rewritten in memory: the whole new body of each.
  std::map<std::string, std::string> rewritten;
  // The streamed edits (worksheet rewrites by their plans, element removals by element
  // name) join here as `worksheet_plans` and `element_removals` with their stages.
};

// The members whose content is streamed through an edit rather than copied or taken
// from `rewritten`: the keys of the worksheet plans and of the element removals.
std::set<std::string> streamed_members(const PartEdits& edits);

}  // namespace corvane
