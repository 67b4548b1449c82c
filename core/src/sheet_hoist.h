// Column definitions with hoisted column styles. The used-range reductions may drop an
// empty styled cell only when its column shows the same style; a worksheet plan names
// such columns and styles (`column_hoist`), and the worksheet's `cols` element is
// rewritten so that every hoisted column declares its style while every other column
// keeps the definition it had. The rewrite calls this on the source's column
// definitions, and the verification calls it again to know what the candidate holds.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "core_error.h"
#include "xml_event.h"

namespace corvane {

// Excel's default column width at its default font. A `col` element without a width
// shows as a column of width 0, that is hidden, so new definitions always carry one.
inline constexpr std::string_view kDefaultColumnWidth = "9.140625";

// The width for new column definitions: `declared` (the sheet's `sheetFormatPr`
// `defaultColWidth`, empty when it has none) when it is a plain decimal number (digits
// with an optional fraction and exponent), else kDefaultColumnWidth.
std::string_view new_column_width(std::string_view declared);

// Rewrites the column definitions with the hoisted styles.
//
// `events` are the source's definitions: a `cols` element from its start tag to its end
// tag, one empty `cols` element, or nothing (the sheet has none; the new element is then
// named with `prefix`, "x" giving x:cols and x:col, none when empty). The result is the
// new element from its start tag to its end tag: the start tag, the source's other
// children (white space, comments) in order, then one `col` element per run of columns,
// sorted by first column, then the end tag. A source `col` none of whose columns is
// hoisted comes out unchanged (as an empty element); one with hoisted columns is split
// into segments that keep its other attributes; hoisted columns that no source `col`
// covers get new elements with `min`, `max`, `width` (`new_column_width(default_width)`)
// and `style`. With an empty hoist the events come back unchanged. Never fails.
std::vector<OwnedXmlEvent> hoist_column_definitions(std::span<const OwnedXmlEvent> events,
                                                    const std::map<uint32_t, uint32_t>& hoist, std::string_view prefix,
                                                    std::string_view default_width);

// The same events handed to `emit` one at a time as they are made, stopping at the first
// failure of `emit`, which is answered. Overlapping source definitions (a malformed
// sheet) can split into far more elements than the source holds, so the rewrite and the
// verification never hold the result whole.
using HoistedEventSink = std::function<Status(const OwnedXmlEvent&)>;
Status hoist_column_definitions(std::span<const OwnedXmlEvent> events, const std::map<uint32_t, uint32_t>& hoist,
                                std::string_view prefix, std::string_view default_width, const HoistedEventSink& emit);

}  // namespace corvane
