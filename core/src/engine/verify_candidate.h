// The last check of a candidate before it is published, so that nothing is published
// that the plan did not make from the source as it still is. Inspection has by then read
// the candidate as strictly as the source, and the reduction stages have checked every
// member they streamed; verify_candidate checks the rest. The candidate's members are
// the source's without the removed ones; each keeps its content type; a member rewritten
// in memory holds exactly its planned body; every other member is byte for byte the
// source's, and that source member is read and hashed once more, which catches a source
// that changed during the run.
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
