// The checks of rewritten worksheets made while the candidate is written. Each worksheet
// rewrite writes through a sink that hands its bytes, beside the candidate's entry, over a
// bounded pipe to a pass of the job offered to the pool; that pass reads the source
// member and those bytes side by side exactly as the check after the candidate's
// inspection would read the source and the candidate, and it hashes every byte it is
// given. After the inspection, an outcome counts only for a member the candidate holds
// with the same size and digest (check_candidate), so the check has read the very bytes
// the candidate holds; any other member is checked from the candidate as before.
//
// Nothing runs beside the rewrite without a pool of at least five threads (with fewer,
// the thread the check holds is worth more to the deflate), and a pass no
// pool thread has begun by the time its pipe is full is given up (BytePipe): the writing
// never waits for the pool, and such a member is checked from the candidate. The outcome
// is the same either way; only where the work happens changes.
#pragma once

#include <memory>
#include <vector>

#include "base/byte_stream.h"
#include "base/package_limits.h"
#include "base/run.h"
#include "engine/checks.h"
#include "engine/planning.h"
#include "package/inspect.h"
#include "zip/reader.h"

namespace corvane {

class ChecksAsWritten {
 public:
  // `limits` are the candidate's (candidate_limits), as for the checks after its
  // inspection; `source`, `plan` and `ctx` must outlive this.
  ChecksAsWritten(const ZipArchive& source, const WorkbookPlan& plan, const PackageLimits& limits, RunContext& ctx);
  // Abandons every check still running and waits for it to end.
  ~ChecksAsWritten();
  ChecksAsWritten(const ChecksAsWritten&) = delete;
  ChecksAsWritten& operator=(const ChecksAsWritten&) = delete;

  // The sink that the rewrite of worksheet `part` writes through: `entry`, its bytes also
  // handed to the worksheet's check, which is offered to the pool; `entry` itself when no
  // check runs beside the rewrite (no pool to run it, or a worksheet under 1 MiB, whose
  // check is short). Valid until end().
  ByteSink& begin(const PartEntry& part, ByteSink& entry);
  // The rewrite of the member begun last is over: `complete` when it wrote the whole
  // member, otherwise its check is abandoned.
  void end(bool complete);

  // The outcome of every check that read all of its member's bytes, by the member's
  // stored name; waits for the checks still running.
  WrittenChecks take();

 private:
  struct Sheet;

  const ZipArchive& source_;
  const WorkbookPlan& plan_;
  const PackageLimits limits_;
  RunContext& ctx_;
  bool beside_ = false;  // the pool has threads enough to run a check beside the rewrite
  std::vector<std::unique_ptr<Sheet>> sheets_;
  Sheet* current_ = nullptr;  // the one begun last, until it ends
};

}  // namespace corvane
