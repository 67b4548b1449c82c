// The small rules every reader of worksheet XML shares: how element names compare, how
// an attribute is found and read as a number, cell references and range lists, which
// rows carry formatting and which style a row imposes, whether an empty cell shows
// anything, whether a cell carries content, how captured events are written into a
// comparison key, and the errors for a part that does not read or ends too early. None
// of the readers fails: values that do not read are handled as described at each
// function.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/core_error.h"
#include "base/text.h"
#include "sheet/scan.h"
#include "sheet/styles.h"
#include "xml/event.h"
#include "xml/qualified_name.h"

namespace corvane {

// The style value that stands for an `s` (or `style`) attribute present but not a
// number. No real style has it, and no cell of that style is ever invisible.
inline constexpr uint32_t kStyleNotANumber = 4294967295u;

// The last column of a sheet (XFD).
inline constexpr uint32_t kMaxColumn = 16384;
// The last row of a sheet.
inline constexpr uint32_t kMaxRow = 1048576;

// The text after the first ":" of a name, or the whole name when it has none: x:c is c,
// a:b:c is b:c. A view into `name`. (The styles analysis and the text scanners cut after
// the last colon instead; qualified_name.h says why there are two rules.)
inline std::string_view local_name(std::string_view name) { return local_name_after_first_colon(name); }
// The local name of a tag's name (start tag, empty element or end tag).
inline std::string_view local_name(const XmlEvent& event) { return local_name(event.name); }

// The value of the first attribute whose full name as written equals `name` (a prefixed
// attribute is asked for with its prefix), references resolved; the raw value when they
// do not resolve. Attributes the iterator reports as malformed are skipped. Nothing when
// no attribute has that name.
std::optional<std::string> attribute_value(const XmlEvent& element, std::string_view name);

// The values of several attributes in one walk over the element's attributes:
// `values[i]`, empty on entry, becomes attribute_value(element, names[i]) (the spans are
// of one size).
void attribute_values(const XmlEvent& element, std::span<const std::string_view> names,
                      std::span<std::optional<std::string>> values);

// An unsigned 32-bit decimal number: an optional "+", one or more digits and nothing
// else, at most 4294967295. Nothing for anything else (empty, signs alone, "-", white
// space, other characters, overflow): parse_u32_decimal (base/text.h). Inline, as
// parse_cell_reference below, so that the readers of every cell take the result in
// registers.
inline std::optional<uint32_t> parse_u32_owned(std::string_view text) { return parse_u32_decimal(text); }
// Nothing for an absent value.
std::optional<uint32_t> parse_u32_owned(const std::optional<std::string>& text);

// The attribute read as such a number: 0 when absent, kStyleNotANumber when present but
// not a number.
uint32_t u32_attribute(const XmlEvent& element, std::string_view name);
// The same for a value already read (nothing for an absent attribute).
uint32_t u32_value(const std::optional<std::string>& value);

// A cell reference, column first (column 1 is A).
struct CellReference {
  uint32_t column = 0;
  uint32_t row = 0;
  bool operator==(const CellReference&) const = default;
};

// Upper-case letters A-Z giving a column of at most 16384, then an unsigned 32-bit row
// number (row 0 is accepted): B3 is (2, 3). "$", lower-case letters and anything else
// give nothing.
inline std::optional<CellReference> parse_cell_reference(std::string_view text) {
  size_t digit = 0;
  while (digit < text.size() && !(text[digit] >= '0' && text[digit] <= '9')) ++digit;
  if (digit == text.size() || digit == 0) return std::nullopt;
  uint32_t column = 0;
  for (size_t i = 0; i < digit; ++i) {
    char c = text[i];
    if (c < 'A' || c > 'Z') return std::nullopt;
    column = column * 26 + static_cast<uint32_t>(c - 'A' + 1);
    if (column > kMaxColumn) return std::nullopt;
  }
  auto row = parse_u32_owned(text.substr(digit));
  if (!row) return std::nullopt;
  return CellReference{column, *row};
}

// What the worksheet readers take from a `c` tag, read in one walk over its attributes.
struct CellTag {
  // parse_cell_reference of attribute_value(cell, "r"): nothing when absent or not a
  // reference.
  std::optional<CellReference> reference;
  // u32_attribute(cell, "s").
  uint32_t style = 0;
};
CellTag read_cell_tag(const XmlEvent& cell);
// The same into `tag`, which is set whole. The scan and the rewrite read every cell so:
// a returned CellTag comes back in registers that the compiler fills through memory, piece
// by piece, which stalls the load that follows on every cell.
void read_cell_tag(const XmlEvent& cell, CellTag& tag);

// What the worksheet readers take from a `row` tag, read in one walk over its attributes.
struct RowTag {
  std::optional<uint32_t> number;  // parse_u32_owned(attribute_value(row, "r"))
  std::optional<uint32_t> style;   // row_style(row)
  bool formatted = false;          // row_is_formatted(row)
};
RowTag read_row_tag(const XmlEvent& row);

// The extent of a `sqref` or `ref` list: ranges separated by Unicode white space, each
// split at ":" with every "$" removed; the first and the last piece that read count. A
// range from row 1 (or below) to the last row leaves the row alone; one from column A
// (or below) to the last column leaves the column alone.
Extent range_list_extent(std::string_view text);

// The extent of a `dimension` element's `ref`: every piece that reads counts, with no
// whole-row or whole-column exception.
Extent dimension_list_extent(std::string_view text);

// True when the row element carries any of hidden, outlineLevel, collapsed,
// customHeight, ht, customFormat, s, thickTop, thickBot, whatever its value.
bool row_is_formatted(const XmlEvent& row);

// The style a row imposes on its cells: u32_attribute(row, "s") when customFormat is
// exactly "true" or "1", otherwise nothing.
std::optional<uint32_t> row_style(const XmlEvent& row);

// Whether an empty cell of style `style` shows nothing that its row and column would not
// show, `shows_nothing` telling which formats show nothing of what is asked. Governing row
// style: the row style, or 0 when neither a row nor a column style is given; the row test
// (when there is one) and the column test (when a column style is given) pass when the
// cell's style equals it or `shows_nothing` holds for both. A style that is not a number
// (kStyleNotANumber) never passes.
template <class ShowsNothing>
bool cell_shows_nothing_more(uint32_t style, std::optional<uint32_t> row_style, std::optional<uint32_t> column_style,
                             const ShowsNothing& shows_nothing) {
  if (style == kStyleNotANumber) return false;
  auto passes = [&](uint32_t governing) {
    return style == governing || (shows_nothing(style) && shows_nothing(governing));
  };
  std::optional<uint32_t> governing = row_style;
  if (!governing && !column_style) governing = 0;
  if (governing && !passes(*governing)) return false;
  if (column_style && !passes(*column_style)) return false;
  return true;
}

// cell_shows_nothing_more with the blank styles as the formats that show nothing.
bool cell_is_invisible(uint32_t style, std::optional<uint32_t> row_style, std::optional<uint32_t> column_style,
                       const BlankStyles& blank_styles);

// Feeds one event read while a cell is open to its CellContent flags (sheet/scan.h):
// an f, t or v start tag or empty element marks a value element (f also content) and
// enters or leaves value text; "is" marks a value element; an f, t or v end tag leaves
// value text; text of at least one byte, CDATA or a reference inside value text is
// content.
void track_cell_content(CellContent& content, const XmlEvent& event);
// The same with the local name of the event already read: local_name(event) for a tag,
// anything for another event.
void track_cell_content(CellContent& content, const XmlEvent& event, std::string_view local);

// Builds a comparison key and writes nothing: returns the events' bytes exactly as read,
// back to back with nothing added between them, as UTF-8 text (byte sequences that are
// not UTF-8 become U+FFFD). The conditional-format reader keys each rule by the text of
// its events this way, so that rules written alike compare equal.
std::string write_events(std::span<const OwnedXmlEvent> events);

// Package "{kind} XML in {part}: {reader error}" (kind "worksheet" or "table"), or the
// ResourceLimit of a bound of the reader (xml_bound_error).
CoreError part_xml_error(std::string_view kind, std::string_view part_name, const XmlError& error);

// part_xml_error for a worksheet: Package "worksheet XML in {part}: {reader error}".
inline CoreError worksheet_xml_error(std::string_view part_name, const XmlError& error) {
  return part_xml_error("worksheet", part_name, error);
}

// Package "worksheet XML in {part}: the part ends inside {what}".
CoreError worksheet_ends_inside_error(std::string_view part_name, std::string_view what);

// Bijective base-26 column letters: 1 is A, 26 is Z, 27 is AA, 16384 is XFD. Empty for 0.
std::string column_letters(uint32_t column);

}  // namespace corvane
