// Streaming every element of one local name, with everything inside it, out of a member
// (the cached values of linked workbooks, say), and the check that a candidate member
// differs from its source by exactly those elements. Both read the member event by
// event and hold one event of each reader, never the member.
//
// A tag matches when its local name (the qualified name after its first colon, the
// whole name without one) equals `element` byte for byte. Errors: a reader error is
// Package "XML in {part}: {reader's text}" (a failing source keeps its own error); a
// member ending inside a removed element is Package "XML in {part}: the part ends inside
// a {element}"; a stop noticed by the heartbeat every 4096 source events is Cancelled.
#pragma once

#include <string_view>

#include "base/byte_stream.h"
#include "base/core_error.h"
#include "base/run.h"

namespace corvane {

// Writes every source event outside the removed elements into `out` as it was read, so
// the output is the source text with those elements cut out. Write errors are
// CoreError::Io. Heartbeat stage: Recompress.
Status stream_removing_elements(ByteSource& source, ByteSink& out, std::string_view element, std::string_view part_name,
                                RunContext& ctx);

// Walks the source filtered as above beside the candidate. Source text made only of
// white space is never compared, and candidate white-space text standing where the
// source has such text is passed over (cutting an element out of indented XML joins the
// white space around it); everything else must be the same event with the same bytes,
// else Verification "{part}: candidate differs from the original beyond the removed
// {element}". Heartbeat stage: Verify.
Status verify_element_removal(ByteSource& source, ByteSource& candidate, std::string_view element,
                              std::string_view part_name, RunContext& ctx);

}  // namespace corvane
