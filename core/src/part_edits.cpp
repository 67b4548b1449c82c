#include "part_edits.h"

namespace corvane {

std::set<std::string> streamed_members(const PartEdits&) { return {}; }

}  // namespace corvane
