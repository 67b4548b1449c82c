// Member recompression: writes every member of the source package that survives the
// edits into the candidate, in the source's member order, deflated again at level 9,
// each with its source's permissions and modification time. A member's content comes
// from the reduction stages when they supply it, otherwise it is copied from the source
// and proved, while it streams past, to be the bytes that inspection recorded, so a
// source changed on disk during the run cannot get into the candidate.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/core_error.h"
#include "base/run.h"
#include "engine/checks_as_written.h"
#include "engine/crediting.h"
#include "engine/part_edits.h"
#include "package/inspect.h"
#include "platform/file.h"
#include "platform/limited_output.h"
#include "sheet/rewrite.h"
#include "sheet/scan.h"
#include "zip/reader.h"

namespace corvane {

inline constexpr size_t kCopyChunkBytes = 65536;

// Writes the whole candidate archive into `candidate`, which must be empty, through a
// ZIP writer over a LimitedOutput of the limits' `max_output_bytes`. `source` is the
// reader inspection opened over the source, `parts` its member table, in central
// directory order; `scans` are the worksheet scans the rewrites of
// `edits.worksheet_plans` read. `limits` are the run's.
//
// Errors: opening a member, writing a header and finishing the archive are
// CoreError::Zip; reading member data and writing it are CoreError::Io ("output byte
// limit exceeded" among them); a copied member that yields more bytes than inspection saw
// is Verification "source grew during recompression", one that yields other bytes or
// fewer is "source changed during recompression: {name}" (a streamed member too: it is
// proved the same way while the rewrite or removal reads it, and the change is what is
// reported when the rewrite or removal failed on the changed bytes); the errors of the
// worksheet rewrite and the element removal pass through; a progress call that asks to
// stop is Cancelled.
//
// When `checks` is given, each worksheet rewrite writes through it, so that the
// worksheet is checked while it is written (engine/checks_as_written.h).
//
// Returns what each worksheet rewrite changed, by the worksheet's stored name.
Result<RewriteEffectsByPart> recompress_members(const ZipArchive& source, const std::vector<PartEntry>& parts,
                                                const PartEdits& edits, const SheetScans& scans, const File& candidate,
                                                const PackageLimits& limits, RunContext& ctx,
                                                ChecksAsWritten* checks = nullptr);

}  // namespace corvane
