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
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/core_error.h"
#include "base/run.h"
#include "package/inspect.h"
#include "platform/file.h"
#include "zip/reader.h"

namespace corvane {

// `removed`, `rewritten` and `streamed` come from the reduction stages (all empty when
// none ran). Members are compared in ascending name order, unchanged ones in chunks of
// at most 64 KiB side by side, with a progress announcement and a stop test before each
// chunk and one progress call per member. The first difference ends the check with
// CoreError::Verification naming the member; a stop is Cancelled; the archives and
// members are opened with CoreError::Zip and read with CoreError::Io.
//
// It is made of the three functions below, which the pipeline runs apart so that the
// reading of the unchanged members goes on beside the candidate's inspection, through the
// readers the job already holds: what verify_candidate returns is what judge_candidate
// returns after compare_unchanged_members. The source's bytes are read and hashed again
// either way, which is what proves that the source did not change while the job ran.
Status verify_candidate(const File& source, const File& candidate, const std::vector<PartEntry>& source_parts,
                        const std::vector<PartEntry>& candidate_parts, const std::set<std::string>& removed,
                        const std::map<std::string, std::string>& rewritten, const std::set<std::string>& streamed,
                        RunContext& ctx);

// The members of the source the candidate holds unchanged: those of `source_parts` not
// removed, rewritten in memory or streamed, in ascending name order.
std::vector<const PartEntry*> unchanged_members(const std::vector<PartEntry>& source_parts,
                                                const std::set<std::string>& removed,
                                                const std::map<std::string, std::string>& rewritten,
                                                const std::set<std::string>& streamed);

// What reading the unchanged members found: how many, in order, matched the candidate's
// byte for byte and hashed as inspected, and the failure of the one after them.
struct UnchangedComparison {
  size_t matched = 0;
  std::optional<CoreError> failure;
};

// Reads each unchanged member of the source side by side with the candidate's member of
// its name, chunk by chunk as verify_candidate does, until the first that differs, and
// hashes the source's bytes again. Needs nothing of the candidate's inspection but its
// reader.
UnchangedComparison compare_unchanged_members(const ZipArchive& source, const ZipArchive& candidate,
                                              const std::vector<const PartEntry*>& unchanged, RunContext& ctx);

// The rest of verify_candidate once both member tables are known: the member sets, then,
// in ascending name order, each member's content type, the body of a member rewritten in
// memory, and for an unchanged member its recorded size and digest, then what
// `compared` found of it.
Status judge_candidate(const std::vector<PartEntry>& source_parts, const std::vector<PartEntry>& candidate_parts,
                       const std::set<std::string>& removed, const std::map<std::string, std::string>& rewritten,
                       const std::set<std::string>& streamed, const UnchangedComparison& compared);

}  // namespace corvane
