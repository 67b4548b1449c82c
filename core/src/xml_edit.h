// Editing small XML parts as text. The in-memory part edits change a few characters of
// the content types part, relationships parts and the root start tag of small parts by
// splicing their text, never by parsing it into a tree and writing it back, so every
// byte that an edit does not name stays exactly as it was.
//
// These are text scanners, not XML parsers: they know nothing of quoting outside the
// attribute they look at, of CDATA sections or of comments inside the root element.
// Offsets are byte offsets into the text. Two sets of white space are used: the Unicode
// White_Space property (names, attribute syntax) and the ASCII blanks of `is_ascii_blank`
// (tab, line feed, form feed, carriage return, space; not vertical tab) when a splice
// takes the indentation in front of what it removes.
//
// Every error is CoreError::Package with a fixed text. Edits that may leave a part as it
// is answer nothing for "no change".
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core_error.h"

namespace corvane {

// A range of a text: [start, end).
struct TextSpan {
  size_t start = 0;
  size_t end = 0;
  bool operator==(const TextSpan&) const = default;
};

// One element found by find_element_spans.
struct ElementSpan {
  size_t start = 0;    // the element's "<"
  size_t end = 0;      // one past its last byte: its self-closing start tag or its end tag
  size_t tag_end = 0;  // one past the ">" of its start tag
  std::string name;    // the qualified name as written
  bool operator==(const ElementSpan&) const = default;
};

// The first ">" at or after `from` that stands outside a quoted run (a double or a single
// quote opens a run that only the same character closes): the end of a tag whose
// attribute values may hold ">". npos when there is none.
size_t tag_end_after(std::string_view text, size_t from);

// The value of attribute `name` in a start tag, between its quotes and undecoded, as a
// slice of `tag`; nothing when absent. An occurrence of the name counts only at the
// start of the tag or after a white-space character, and only when white space and "="
// follow; after the "=" and optional white space a quote must open the value, otherwise
// the answer is nothing and no later occurrence is tried.
std::optional<std::string_view> find_attribute_value(std::string_view tag, std::string_view name);

// Replaces the five predefined entities and decimal or hexadecimal character references
// by what they stand for. When any reference is none of these (an unknown entity, a
// number that is not a Unicode scalar value other than 0, a missing semicolon), the raw
// text is answered unchanged: the value is decoded whole or not at all.
std::string decode_attribute_value(std::string_view raw);

// Where the root start tag begins (its "<") and one past its ">", the first ">" outside
// its quoted attribute values. Comments before it are passed over up to their "-->",
// other items opened by "<?" or "<!" up to their first ">". Errors: "XML part has no
// elements", "unterminated XML prologue", "unterminated root start tag".
Result<TextSpan> find_root_start_tag(std::string_view text);

// Sets the attribute on the root element: a present value is replaced between its
// quotes (the quote character stays); an absent attribute is appended before the ">"
// as ` name="value"`. The value is written as given. Errors: "XML part is not valid
// UTF-8", "root element is self-closing" and those of find_root_start_tag.
Result<std::string> set_root_attribute(std::string_view bytes, std::string_view name, std::string_view value);

// Removes the attribute, with its value, its quotes and the ASCII blanks before it, from
// the root element; nothing when it is absent. A self-closing root is accepted. Errors
// as set_root_attribute, without "root element is self-closing".
Result<std::optional<std::string>> remove_root_attribute(std::string_view bytes, std::string_view name);

// Every element whose local name (the qualified name after its last colon) is `local`,
// in text order, each with everything inside it; elements inside a found element are not
// looked at. A start tag ends at the first ">" outside its quoted attribute values. Errors: "unterminated XML start tag", "unterminated XML element" (no
// "</name>" of the same qualified name follows a start tag that is not self-closing).
Result<std::vector<ElementSpan>> find_element_spans(std::string_view text, std::string_view local);

// The text without the spans (ascending, not overlapping). The text in front of each
// span loses its trailing ASCII blanks, never reaching back into the previous span, so a
// removed element takes its line break and indentation along; the text after the last
// span stays whole.
std::string cut_spans(std::string_view text, std::span<const TextSpan> spans);

// Removes every `Override` of the content types part whose `PartName`, decoded, names
// `part` ("/" and the part name, leading slashes of `part` ignored; ASCII case ignored).
// Nothing when none does. Errors: "package metadata part is not valid UTF-8" and those of
// find_element_spans.
Result<std::optional<std::string>> drop_content_type_override(std::string_view bytes, std::string_view part);

// Removes from the relationships part `rels_name` every internal `Relationship` whose
// decoded `Target`, resolved against the part's source part, names `part` (ASCII case
// ignored); relationships with `TargetMode` "External" (any case) stay. Nothing when
// none is removed, when the source part cannot be derived from `rels_name`, and for
// targets that do not resolve. Errors: "package metadata part is not valid UTF-8" and
// those of find_element_spans.
Result<std::optional<std::string>> drop_relationships_to(std::string_view bytes, std::string_view rels_name,
                                                         std::string_view part);

}  // namespace corvane
