// The last check before a candidate may be published. By then the candidate has passed
// the same strict inspection as the source and every streamed member has been checked
// against its source; this covers the rest: the candidate holds exactly the planned set
// of members, each kept member keeps its content type, every member rewritten in memory
// holds exactly its planned body, and every
// other member is byte for byte the source member, which is read and hashed once more
// to prove that the source did not change during the run.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/core_error.h"
#include "base/run.h"
#include "package/inspect.h"
#include "platform/file.h"

namespace corvane {

// `removed`, `rewritten` and `streamed` come from the reduction stages (all empty when
// none ran). Members are compared in ascending name order, unchanged ones in chunks of
// at most 64 KiB side by side, with a progress announcement and a stop test before each
// chunk and one progress call per member. The first difference ends the check with
// CoreError::Verification naming the member; a stop is Cancelled; the archives and
// members are opened with CoreError::Zip and read with CoreError::Io.
Status verify_candidate(const File& source, const File& candidate, const std::vector<PartEntry>& source_parts,
                        const std::vector<PartEntry>& candidate_parts, const std::set<std::string>& removed,
                        const std::map<std::string, std::string>& rewritten, const std::set<std::string>& streamed,
                        RunContext& ctx);

}  // namespace corvane
