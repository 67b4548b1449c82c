// The streaming rewrite of one worksheet part by its merged edit plan: replaced
// conditional-formatting blocks, hoisted column styles, empty cells and rows past the data
// dropped where they show nothing, cells holding only an empty string dropped, and the
// planned dimension, raised to every cell the plan keeps. Every other event passes through
// as its raw bytes, in order; white space in a row past the data goes only with the row.
// Memory is bounded by the largest held row start, cell or column-definitions element
// (and the runs of white space held with a row), never by the part.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/byte_stream.h"
#include "base/core_error.h"
#include "base/package_limits.h"
#include "base/run.h"
#include "sheet/plan.h"
#include "sheet/scan.h"
#include "zip/writer.h"

namespace corvane {

// What a rewrite changed, by the piece of the plan that changed it, so that the saving of
// the part can be credited to the reductions whose pieces did something, each in
// proportion to the source bytes it left out.
struct RewriteEffects {
  // A planned conditional-formatting block was replaced or merged away.
  bool merged_conditional_formats = false;
  // A cell or row was left out by the used range, column styles were hoisted, or the
  // dimension was written anew with another text.
  bool trimmed_used_range = false;
  // A cell holding nothing but an empty string was left out.
  bool dropped_empty_strings = false;
  // The source bytes of the replaced blocks less the bytes that replaced them.
  uint64_t conditional_format_bytes = 0;
  // The source bytes of the empty-string cells left out.
  uint64_t empty_string_bytes = 0;
  // The source bytes of the cells and rows the used range left out that the visible
  // rules alone leave out too (under an Aggressive plan, judged by the blank styles of
  // the Visible plan merged into it; none without one), and of those only the aggressive
  // rules leave out.
  uint64_t visible_trim_bytes = 0;
  uint64_t aggressive_trim_bytes = 0;

  bool operator==(const RewriteEffects&) const = default;
};

// Reads the source worksheet's decompressed bytes from `source` and writes the rewritten
// part into the entry that the caller has started on `writer` (the caller finishes it).
// `scan` is the sheet's scan (an empty one when there is none); `part_name` is used in
// messages only.
//
// Errors: the source does not read as XML, or its member fails to read: Package
// "worksheet XML in {part}: {reader error}"; it ends inside a replaced conditional format,
// the held column definitions, a held cell, or a row: Package "worksheet XML in {part}: the
// part ends inside {what}"; the held column definitions grow past max_metadata_part_bytes:
// ResourceLimit "column definitions bytes in {part}"; the writer fails: Io; a heartbeat
// (every 4096 events, stage Recompress) finds the run stopped: Cancelled. What was written
// stays in the entry. When `effects` is given, what the rewrite changed is recorded there
// as it goes (so also up to a failure).
Status rewrite_worksheet(ByteSource& source, ZipWriter& writer, const WorksheetEditPlan& plan,
                         const WorksheetScan& scan, std::string_view part_name, const PackageLimits& limits,
                         RunContext& ctx, RewriteEffects* effects = nullptr);

// The same into any byte sink (a text in memory, a file).
Status rewrite_worksheet(ByteSource& source, ByteSink& out, const WorksheetEditPlan& plan, const WorksheetScan& scan,
                         std::string_view part_name, const PackageLimits& limits, RunContext& ctx,
                         RewriteEffects* effects = nullptr);

}  // namespace corvane
