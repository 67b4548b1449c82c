/*
 * Implements the shared worksheet XML readers: attribute lookup, cell and row tag reading, range
 * extents, cell content tracking, comparison-key writing, error text and column letters. Every
 * attribute reader goes through one walk that skips malformed attributes and stops when the
 * callback returns false, so each reader keeps the first attribute of each name it wants. The
 * range helpers split text at white space, then at colons, and strip "$" before parsing a
 * reference. None of the readers fails: unreadable values become nothing, 0 or kStyleNotANumber.
 */
#include "sheet/worksheet_xml.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "xml/reader.h"
#include "xml/values.h"

namespace corvane {
namespace {

// Calls `on_range` with each run of the text between Unicode white space.
template <class F>
void for_each_range(std::string_view text, F&& on_range) {
  size_t pos = 0;
  while (pos < text.size()) {
    // A nonzero length means a white-space character here, which may span several bytes; skipping
    // by its length keeps pos on a character boundary.
    size_t ws = white_space_length_at(text, pos);
    if (ws > 0) {
      pos += ws;
      continue;
    }
    // pos is not white space, so the run is at least one byte and extends to the next white space:
    // " A1:B2  C3" yields "A1:B2" then "C3".
    size_t end = pos + 1;
    while (end < text.size() && white_space_length_at(text, end) == 0) ++end;
    on_range(text.substr(pos, end - pos));
    pos = end;
  }
}

// Calls `on_cell` with each piece of a range (split at ":") that reads as a cell
// reference once every "$" is removed.
template <class F>
void for_each_cell(std::string_view range, std::string& scratch, F&& on_cell) {
  size_t pos = 0;
  while (true) {
    size_t colon = range.find(':', pos);
    // With no colon left the piece is the rest of the range. "$A$1:B2" gives "A1" (1,1) and "B2"
    // (2,2); a piece that does not parse is skipped and the walk goes on.
    std::string_view piece = range.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos);
    scratch.clear();
    for (char c : piece)
      if (c != '$') scratch.push_back(c);
    if (auto cell = parse_cell_reference(scratch)) on_cell(*cell);
    if (colon == std::string_view::npos) break;
    pos = colon + 1;
  }
}

// Calls `on_attribute` with each attribute of the element that reads, in order, while it
// returns true; malformed ones are skipped. A repeated name comes again (AttributeWalk),
// so every caller takes the first attribute of each name it wants.
template <class F>
void for_each_attribute(const XmlEvent& element, F&& on_attribute) {
  AttributeWalk it = element.attribute_walk();
  while (auto attribute = it.next())
    if (*attribute && !on_attribute(**attribute)) return;
}

// The attributes whose presence makes a row formatted (row_is_formatted).
constexpr std::array<std::string_view, 9> kRowFormatting = {"hidden",  "outlineLevel", "collapsed", "customHeight",
                                                            "ht",      "customFormat", "s",         "thickTop",
                                                            "thickBot"};

}  // namespace

std::optional<std::string> attribute_value(const XmlEvent& element, std::string_view name) {
  std::optional<std::string> value;
  attribute_values(element, std::span(&name, 1), std::span(&value, 1));
  return value;
}

void attribute_values(const XmlEvent& element, std::span<const std::string_view> names,
                      std::span<std::optional<std::string>> values) {
  // missing counts the names still without a value; the walk stops once it reaches zero. A name
  // listed twice is filled at both places, each decrementing once.
  size_t missing = names.size();
  if (missing == 0) return;
  for_each_attribute(element, [&](const XmlAttribute& attribute) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (values[i] || attribute.name != names[i]) continue;
      values[i] = decode_attribute_value(attribute.raw_value);
      --missing;
    }
    return missing != 0;
  });
}

CellTag read_cell_tag(const XmlEvent& cell) {
  CellTag tag;
  read_cell_tag(cell, tag);
  return tag;
}

void read_cell_tag(const XmlEvent& cell, CellTag& tag) {
  // Set whole so that a reused tag keeps nothing of the previous cell; style stays 0 when no s is
  // present.
  tag = CellTag{};
  bool reference_read = false;
  bool style_read = false;
  std::string scratch;  // a value with references, decoded
  for_each_attribute(cell, [&](const XmlAttribute& attribute) {
    if (attribute.name == "r" && !reference_read) {
      reference_read = true;
      tag.reference = parse_cell_reference(decode_attribute_value(attribute.raw_value, scratch));
    } else if (attribute.name == "s" && !style_read) {
      style_read = true;
      tag.style = parse_u32_owned(decode_attribute_value(attribute.raw_value, scratch)).value_or(kStyleNotANumber);
    }
    // Stops the walk once both r and s have been seen.
    return !(reference_read && style_read);
  });
}

RowTag read_row_tag(const XmlEvent& row) {
  RowTag tag;
  bool number_read = false;
  std::optional<bool> custom_format;
  std::optional<uint32_t> style;
  std::string scratch;  // a value with references, decoded
  for_each_attribute(row, [&](const XmlAttribute& attribute) {
    const std::string_view name = attribute.name;
    // Presence alone formats the row, whatever the value: customHeight="0" still counts. The walk
    // never stops early because any later attribute may be one of these.
    if (!tag.formatted && std::find(kRowFormatting.begin(), kRowFormatting.end(), name) != kRowFormatting.end())
      tag.formatted = true;
    if (name == "r" && !number_read) {
      number_read = true;
      tag.number = parse_u32_owned(decode_attribute_value(attribute.raw_value, scratch));
    } else if (name == "customFormat" && !custom_format) {
      const std::string_view value = decode_attribute_value(attribute.raw_value, scratch);
      custom_format = value == "true" || value == "1";
    } else if (name == "s" && !style) {
      style = parse_u32_owned(decode_attribute_value(attribute.raw_value, scratch)).value_or(kStyleNotANumber);
    }
    return true;
  });
  // The style applies only when customFormat reads as true; customFormat="1" without s gives style
  // 0, and s="x" gives kStyleNotANumber.
  if (custom_format.value_or(false)) tag.style = style.value_or(0);
  return tag;
}

std::optional<uint32_t> parse_u32_owned(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return parse_u32_owned(std::string_view(*text));
}

uint32_t u32_attribute(const XmlEvent& element, std::string_view name) {
  return u32_value(attribute_value(element, name));
}

uint32_t u32_value(const std::optional<std::string>& value) {
  if (!value) return 0;
  // An absent attribute gives 0, one present but unreadable gives kStyleNotANumber, so the two
  // stay apart.
  return parse_u32_owned(std::string_view(*value)).value_or(kStyleNotANumber);
}

Extent range_list_extent(std::string_view text) {
  Extent extent;
  std::string scratch;
  for_each_range(text, [&](std::string_view range) {
    std::optional<CellReference> first, last;
    for_each_cell(range, scratch, [&](CellReference cell) {
      if (!first) first = cell;
      last = cell;
    });
    if (!first) return;
    // Only the first and last readable pieces count, so "A1:B2:C3" uses A1 and C3. For
    // "A1:A1048576" the row test holds and only the column 1 is raised; for "A5:XFD5" only row 5
    // is raised. Row 0 also passes the row < 2 test.
    bool whole_column = first->row < 2 && last->row >= kMaxRow;
    bool whole_row = first->column < 2 && last->column >= kMaxColumn;
    // max covers a range written backwards: "C5:A1" raises to row 5, column 3.
    if (!whole_column) extent.raise(std::max(first->row, last->row), 0);
    if (!whole_row) extent.raise(0, std::max(first->column, last->column));
  });
  return extent;
}

Extent dimension_list_extent(std::string_view text) {
  Extent extent;
  std::string scratch;
  for_each_range(text, [&](std::string_view range) {
    for_each_cell(range, scratch, [&](CellReference cell) { extent.raise(cell.row, cell.column); });
  });
  return extent;
}

bool row_is_formatted(const XmlEvent& row) { return read_row_tag(row).formatted; }

std::optional<uint32_t> row_style(const XmlEvent& row) { return read_row_tag(row).style; }

bool cell_is_invisible(uint32_t style, std::optional<uint32_t> row_style, std::optional<uint32_t> column_style,
                       const BlankStyles& blank_styles) {
  return cell_shows_nothing_more(style, row_style, column_style, [&](uint32_t s) { return blank_styles.contains(s); });
}

void track_cell_content(CellContent& content, const XmlEvent& event) {
  // Only tags get a local name; other events pass an empty one, which the switch never reads for
  // them.
  const bool is_tag = event.is_start_or_empty() || event.kind == XmlEventKind::EndTag;
  track_cell_content(content, event, is_tag ? local_name(event) : std::string_view());
}

void track_cell_content(CellContent& content, const XmlEvent& event, std::string_view name) {
  switch (event.kind) {
    case XmlEventKind::StartTag:
    case XmlEventKind::EmptyElement: {
      // An empty element such as <v/> leaves value text at once because no text can follow; a
      // start tag enters it until the matching end tag.
      bool start = event.kind == XmlEventKind::StartTag;
      if (name == "f" || name == "t" || name == "v") {
        content.has_value_element = true;
        // An f element marks content even when it holds no text.
        if (name == "f") content.has_content = true;
        content.in_value_text = start;
      } else if (name == "is") {
        content.has_value_element = true;
      }
      return;
    }
    case XmlEventKind::EndTag: {
      if (name == "f" || name == "t" || name == "v") content.in_value_text = false;
      return;
    }
    case XmlEventKind::Text:
      // Empty text does not count, but CDATA and references count whatever their length.
      if (content.in_value_text && !event.raw.empty()) content.has_content = true;
      return;
    case XmlEventKind::CData:
    case XmlEventKind::Reference:
      if (content.in_value_text) content.has_content = true;
      return;
    default: return;
  }
}

std::string write_events(std::span<const OwnedXmlEvent> events) {
  std::string bytes;
  size_t total = 0;
  for (const OwnedXmlEvent& e : events) total += e.bytes().size();
  // The total is summed first so that the appends below do not reallocate.
  bytes.reserve(total);
  for (const OwnedXmlEvent& e : events) bytes += e.bytes();
  // Invalid bytes are replaced only when the joined text fails validation, so valid input comes
  // back byte for byte.
  if (is_valid_utf8(bytes)) return bytes;
  return lossy_utf8(bytes);
}

CoreError part_xml_error(std::string_view kind, std::string_view part_name, const XmlError& error) {
  // A reader bound error is reported as its own error, not wrapped in the Package text below.
  if (auto bound = xml_bound_error(error, part_name)) return std::move(*bound);
  std::string text(kind);
  text += " XML in ";
  text += part_name;
  text += ": ";
  text += error.text();
  return CoreError::package(std::move(text));
}

CoreError worksheet_ends_inside_error(std::string_view part_name, std::string_view what) {
  return CoreError::package("worksheet XML in " + std::string(part_name) + ": the part ends inside " +
                            std::string(what));
}

std::string column_letters(uint32_t column) {
  std::string letters;
  while (column > 0) {
    // Subtracting 1 before each division makes the base-26 digits bijective. For 28: n=27 gives
    // 'B' and column 1, then n=0 gives 'A'; reversed, "AB". Column 0 gives an empty string.
    uint32_t n = column - 1;
    letters.push_back(static_cast<char>('A' + n % 26));
    column = n / 26;
  }
  std::reverse(letters.begin(), letters.end());
  return letters;
}

}  // namespace corvane
