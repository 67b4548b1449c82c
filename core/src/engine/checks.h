// The check phase of one workbook, after the candidate is written: the candidate is
// inspected as strictly as the source, every member the plan streamed (rewritten
// worksheets, element removals) is read side by side with its source, and
// verify_candidate proves the rest. The phase sizes the Verify stage itself: the
// candidate's inspection and the checks each fill half of it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/core_error.h"
#include "base/package_limits.h"
#include "base/run.h"
#include "engine/planning.h"
#include "package/inspect.h"
#include "platform/file.h"
#include "zip/reader.h"

namespace corvane {

// The candidate's limits: the run's, with the output limit in place of the input limit.
PackageLimits candidate_limits(const PackageLimits& limits);

// The check of one rewritten worksheet made while the candidate was written, from the
// bytes written for it: its outcome, and the size and BLAKE3 digest (64 lower-case
// hexadecimal characters) of every byte it was given.
struct WrittenCheck {
  Status status;
  uint64_t size = 0;
  std::string digest;
};
// By the worksheet's stored name.
using WrittenChecks = std::map<std::string, WrittenCheck>;

// Checks the written `candidate` against `source` and `plan`, with the candidate's limits
// (candidate_limits of the run's). The first failure is returned: the candidate's
// inspection (as copy_inspection_error words it), then the streamed checks, then
// verify_candidate. A streamed member in `as_written` is not read again: its check's
// outcome stands in its place, in order, when the candidate's inspection found that
// member to be exactly the bytes the check read; otherwise it is checked from the
// candidate like any other. Returns the candidate's inspection, for the crediting.
Result<InspectedFile> check_candidate(const InspectedFile& source, const File& candidate, const WorkbookPlan& plan,
                                      const PackageLimits& limits, RunContext& ctx,
                                      const WrittenChecks& as_written = {});

// What a failed inspection of the written candidate tells the user. A refusal that would
// read as if the input were broken or unsupported (Zip, Package, Other, Unsupported,
// NotWorkbook) is a fault of the copy this program wrote: it becomes Verification "the
// written copy failed its own inspection: " and the refusal's display. Read errors,
// resource limits and a stop stay as they are.
CoreError copy_inspection_error(CoreError error);

// Every rewritten worksheet, then every element removal, in ascending name order, read
// side by side with its source through the two archives; the source members are proved
// unchanged on the way (a proof that fails stands before a failure of the check).
Status check_streamed_members(const ZipArchive& source, const ZipArchive& candidate,
                              const std::vector<PartEntry>& parts, const WorkbookPlan& plan,
                              const PackageLimits& limits, RunContext& ctx);

// The check of one rewritten worksheet `name` (its source entry `part`, nothing when the
// source has none) against `written`, the candidate's bytes of it, read side by side with
// the source member, which is proved unchanged on the way (a proof that fails stands
// before a failure of the check).
Status check_rewritten_sheet(const ZipArchive& source, const PartEntry* part, const std::string& name,
                             ByteSource& written, const WorksheetEditPlan& sheet_plan, const WorksheetScan& scan,
                             const PackageLimits& limits, RunContext& ctx);

}  // namespace corvane
