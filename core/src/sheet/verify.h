// The proof that a rewritten worksheet part differs from its source only as its edit plan
// allows. The source and the candidate are read side by side as two event streams, with
// one candidate event of look-ahead: every source event must reappear unchanged in the
// candidate unless a planned edit explains its absence or replacement. Every decision is
// re-derived from the plan and the scan; the rewrite itself is never called.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/core_error.h"
#include "base/package_limits.h"
#include "base/run.h"
#include "sheet/plan.h"
#include "sheet/scan.h"
#include "sheet/worksheet_xml.h"
#include "xml/reader.h"

namespace corvane {

// Walks `source` and `candidate` to their ends. `scan` is the sheet's scan (an empty one
// when there is none).
//
// Errors: a difference no planned edit explains: Verification "{part}: {message}"; a
// reader fails: Package "worksheet XML in {part}: {reader error}"; the source ends inside
// a collected conditional format, column definitions, cell or row: Package "worksheet XML
// in {part}: the part ends inside {what}"; a collected block or column definitions grow
// past max_metadata_part_bytes: ResourceLimit "conditional formatting bytes in {part}" or
// "column definitions bytes in {part}"; a heartbeat (every 4096 source events, stage
// Verify) finds the run stopped: Cancelled.
Status verify_worksheet(XmlReader& source, XmlReader& candidate, const WorksheetEditPlan& plan,
                        const WorksheetScan& scan, std::string_view part_name, const PackageLimits& limits,
                        RunContext& ctx);

// Reads the rest of a source cell, up to and including its end tag, and returns its
// content flags. Each event read counts in `event_count` for the heartbeat.
Result<CellContent> read_cell_content(XmlReader& source, std::string_view part_name, uint64_t& event_count,
                                      RunContext& ctx);

}  // namespace corvane
