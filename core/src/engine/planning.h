// The planning phase of one workbook, before a member is written: the styles analysed,
// the worksheets scanned when a selected reduction needs it, every reduction planned, and
// the in-memory edits applied and checked. What it makes is the workbook's plan, which
// the recompression writes from, the checks prove the candidate against, and the
// crediting shares the saving by.
//
// The worksheet scan reads only what the source's inspection has checked by the time it
// has read the members kept in memory (the members' kinds, the styles, the relationships
// and tables), so it starts then, beside the rest of the inspection (SheetScanning); the
// plan is made from its findings once the inspection has succeeded.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "base/core_error.h"
#include "base/package_limits.h"
#include "base/run.h"
#include "base/side_task.h"
#include "engine/part_edits.h"
#include "package/inspect.h"
#include "reductions/reduction.h"
#include "sheet/scan.h"
#include "sheet/styles.h"

namespace corvane {

// What the styles analysis and the worksheet scan found.
struct SheetFindings {
  BlankStyles blank_styles;  // empty when the package has no styles part
  SheetScans scans;          // empty when no selected reduction needs them
};

struct WorkbookPlan {
  BlankStyles blank_styles;
  SheetScans scans;
  PartEdits edits;
  TouchedParts touched_parts;  // for the crediting
};

// What the job's thread may do instead of waiting when the inspection of a source ends
// while its scan still runs on a pool thread (engine/copy_beside_scan.h).
class WhileScanning {
 public:
  virtual ~WhileScanning() = default;
  // On the job's thread, at the end of a successful inspection of `source`, read through
  // `archive`: both are complete and stay valid until this returns.
  virtual void run(const InspectedPackage& source, const ZipArchive& archive) = 0;
  // On the scan's thread, once the scan is done, under the pass's context, when run()
  // has begun (and only then): what the scan found. The scan's pass ends when this
  // returns; run() may still be running.
  virtual void scanned(Result<SheetFindings> findings, const InspectedPackage& source, const ZipArchive& archive,
                       RunContext& ctx) = 0;
};

// The styles analysis and the worksheet scan of one source, run beside the rest of its
// inspection when a selected reduction needs the scan: a pass of the job (SideTask) that a
// free pool thread takes, or the job's thread when the inspection ends. Its errors come
// after every error of the inspection, as they would in order.
//
// With `while_scanning`, the job's thread does not wait for a scan a pool thread still
// runs when the inspection succeeds: it calls while_scanning->run() instead, and the
// findings go to while_scanning->scanned() rather than to findings(). Which of the two
// threads gets there first decides, once: a scan that ends before the inspection, or
// that no pool thread has begun, is taken as without it.
class SheetScanning {
 public:
  // `limits` are the source's; all three must outlive this.
  SheetScanning(const PackageLimits& limits, RunContext& ctx, WhileScanning* while_scanning = nullptr);

  // True once while_scanning->run() has been called: the findings went to it.
  bool ran_while_scanning() const { return phase_.load(std::memory_order_acquire) == kCopying; }

  // For inspect_source_file: starts the pass once the metadata is checked; empty when no
  // selected reduction needs the scan.
  BesideInspection beside();

  // The findings, once the inspection of `source` has succeeded: the pass's, or without
  // a scan, the styles of the source alone.
  Result<SheetFindings> findings(const InspectedPackage& source);

 private:
  // Who got there first: the scan's end (kScanned) or the job's thread starting
  // while_scanning (kCopying).
  enum : uint8_t { kScanning, kScanned, kCopying };

  const PackageLimits& limits_;
  RunContext& ctx_;
  WhileScanning* while_scanning_;
  std::atomic<uint8_t> phase_{kScanning};
  std::optional<SideTask<SheetFindings>> pass_;
  std::optional<Result<SheetFindings>> found_;
};

// The styles and scans of a package, on the calling thread: what SheetScanning finds,
// read in order.
Result<SheetFindings> find_in_sheets(const InspectedPackage& package, const ZipArchive& archive,
                                     const PackageLimits& limits, RunContext& ctx);

// The Read stage is shared by the source's inspection and the worksheet scan when a scan
// will follow it: called before the source is inspected.
void share_read_stage(RunContext& ctx);

// Planning and the in-memory edits, from what the sheets showed, and the check that no
// edit broke a part it rewrote. Every reduction is planned, selected or not, so a plan
// error of any of them fails the workbook. `limits` are the source's. `idle_sheets` is
// the planners' (the engine skips idle sheets; the tests plan them too, to show the copy
// stays the same).
Result<WorkbookPlan> plan_workbook(const InspectedFile& source, SheetFindings findings, const PackageLimits& limits,
                                   RunContext& ctx, IdleSheets idle_sheets = IdleSheets::Skip);
// The same, from the package and the reader its inspection opened.
Result<WorkbookPlan> plan_workbook(const InspectedPackage& package, const ZipArchive& archive, SheetFindings findings,
                                   const PackageLimits& limits, RunContext& ctx, IdleSheets idle_sheets);

// The findings in order, then the plan: what a caller without an inspection of its own
// uses.
Result<WorkbookPlan> plan_workbook(const InspectedFile& source, const PackageLimits& limits, RunContext& ctx,
                                   IdleSheets idle_sheets = IdleSheets::Skip);

// The sheet's scan, or an empty one when it has none.
const WorksheetScan& scan_of(const SheetScans& scans, const std::string& part_name);

}  // namespace corvane
