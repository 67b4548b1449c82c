// The check of the parts that the in-memory edits rewrote, made before any member is
// written: a part whose source reads as XML must still read as XML once edited, to its
// end, with one root element and every element closed. A splice that broke a part is a
// fault of this program, never of the input, so the error says that the edited copy
// failed and names the part, where the re-inspection of the candidate would only have
// refused the package as if the input were broken.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/core_error.h"
#include "base/run.h"
#include "engine/part_edits.h"
#include "package/content_types.h"
#include "zip/reader.h"

namespace corvane {

// What keeps `text` from reading as XML (the reader's text, or "the part ends inside an
// element", "the part holds no element", "a second root element"); nothing when it
// reads. A heartbeat every 4096 events; a stop is Cancelled.
Result<std::optional<std::string>> xml_fault(std::string_view text, RunContext& ctx);

// Every body of `edits.rewritten` whose source (the bytes inspection kept, else the member
// read from `archive`, never more than `limit` bytes) reads as XML must read as XML.
// Error: Verification "edited copy of {name} is not well-formed: {fault}". A source that
// does not read itself, or that cannot be had, leaves its copy unjudged: the edit did not
// make it worse than it was.
Status check_edited_copies(const PartEdits& edits, const RetainedParts& metadata_parts, const ZipArchive& archive,
                           uint64_t limit, RunContext& ctx);

}  // namespace corvane
