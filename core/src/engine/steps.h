// The two halves of process_workbook, each usable on its own: building and checking the
// candidate, and the publish-or-skip decision that follows. process_workbook is these
// two in a frame that creates the candidate and turns every failure into a result.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/core_error.h"
#include "base/run.h"
#include "engine/candidate.h"
#include "engine/result.h"
#include "platform/file.h"
#include "reductions/reduction.h"

namespace corvane {

// A candidate that is complete and proved against its source.
struct CheckedCandidate {
  uint64_t source_bytes = 0;             // the source's length as inspection read it
  uint64_t candidate_bytes = 0;          // the candidate's length
  std::vector<ReductionSaving> savings;  // the saving credited to each reduction
  // The source was copied into the candidate while its worksheets were scanned, and the
  // copy kept or given up (engine/copy_beside_scan.h); the candidate is the same either way.
  bool copied_beside_scan = false;
};

// Writes the candidate from the source and proves it: the candidate must be empty, then
// the phases run in order, each in a module of its own: the source is inspected strictly
// (package/inspect.h) and planned (engine/planning.h), every kept member is recompressed
// into the candidate (engine/recompress.h), the candidate is checked against the source
// and the plan (engine/checks.h), and the saving is credited to the reductions
// (engine/crediting.h). The source is opened once for all of them: one inspection, one
// reader. The first failure is returned as its CoreError (a stop noticed by a phase is
// Cancelled). `idle_sheets` goes to the planners (see plan_workbook).
Result<CheckedCandidate> write_checked_candidate(const File& source, const Candidate& candidate, RunContext& ctx,
                                                 IdleSheets idle_sheets = IdleSheets::Skip);

// Publishes the checked candidate under `output_path` or says why not. Not smaller than
// the source: "already as small as this engine can make it"; smaller by less than the
// options' minimum fraction of the source: "saving below the threshold"; then, after the
// candidate is rewound, a stop requested by now: Stopped; a publish refused because the
// output name exists: DestinationTaken; any other publish failure: Other with the
// system's text. The sizes and the ratio use the inspected length of the source: the
// caller's own reading of the size may have failed (0) or may be older than the file.
WorkbookResult publish_or_skip(Candidate& candidate, const CheckedCandidate& checked,
                               const std::filesystem::path& source_path, const std::filesystem::path& output_path,
                               const RunOptions& options);

// The folder the candidate is created in: the output path's parent ("." when it has
// none), made absolute against the current folder.
IoResult<std::filesystem::path> candidate_folder(const std::filesystem::path& output_path);

}  // namespace corvane
