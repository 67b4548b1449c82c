// The copy a job makes while the worksheet scan of its source runs. When the scan still
// runs on a pool thread as the inspection of the source ends, the job's thread would
// only wait for it and then plan. It copies the source into the candidate instead, every
// member as the recompression writes a plan that changes nothing, while the scan's
// thread makes the plan as soon as the scan is done:
//   - a plan that leaves every member as it is keeps the copy, which is byte for byte
//     the candidate the recompression would write from it;
//   - a plan that changes a member, or a failed scan or plan, gives the copy up at its
//     next progress call, and the candidate is emptied and written from the plan as
//     always.
// So the copy changes how soon the candidate is written, never what it holds. Errors
// keep their order: the scan's and the plan's come first, and the copy's count only for
// a plan that changes nothing, where the recompression would have met them too.
//
// The copy announces its progress as the recompression would, on the job's thread; a
// copy given up leaves the bar where it got to, and the recompression that follows moves
// it on only once it is past that.
#pragma once

#include <atomic>
#include <optional>

#include "base/core_error.h"
#include "base/package_limits.h"
#include "base/run.h"
#include "engine/planning.h"
#include "engine/recompress.h"
#include "package/inspect.h"
#include "platform/file.h"
#include "zip/reader.h"

namespace corvane {

class CopyBesideScan final : public WhileScanning {
 public:
  // `candidate` must be empty. `limits` are the run's; all three must outlive this.
  // `idle_sheets` goes to the planners.
  CopyBesideScan(const File& candidate, const PackageLimits& limits, RunContext& ctx, IdleSheets idle_sheets);

  void run(const InspectedPackage& source, const ZipArchive& archive) override;
  void scanned(Result<SheetFindings> findings, const InspectedPackage& source, const ZipArchive& archive,
               RunContext& ctx) override;

  // Once SheetScanning::ran_while_scanning() and the inspection has returned: the plan.
  Result<WorkbookPlan> take_plan();
  // For a plan that leaves every member as it is: what the copy gave.
  Result<RewriteEffectsByPart> take_copy();
  // For any other plan: the candidate emptied again, for the recompression.
  Status empty_candidate();

 private:
  const File& candidate_;
  const PackageLimits& limits_;
  RunContext& ctx_;
  IdleSheets idle_sheets_;
  std::atomic<bool> given_up_{false};
  std::optional<Result<WorkbookPlan>> plan_;
  std::optional<Result<RewriteEffectsByPart>> copy_;
};

}  // namespace corvane
