// Editing small XML parts as text. The in-memory part edits change a few characters of
// the content types part, relationships parts and the root start tag of small parts by
// splicing their text, never by parsing it into a tree and writing it back, so every
// byte that an edit does not name stays exactly as it was. Tags, attributes, the end of
// an element and what a cut takes along are found by the markup scanners of
// markup_scan.h, the same that every reduction working on text uses: comments, CDATA
// sections and processing instructions are passed over whole, and a ">" inside a quoted
// attribute value ends no tag.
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
#include "markup_scan.h"

namespace corvane {

// Where the root start tag begins (its "<") and one past its ">": the first tag of the
// text, the declaration, comments, processing instructions and a document type
// declaration before it passed over whole. Errors: "XML part has no elements" (no tag,
// or an end tag first) and those of the tag reader ("unterminated XML comment",
// "unterminated XML prologue", "unterminated XML tag").
Result<TextSpan> find_root_start_tag(std::string_view text);

// Sets the attribute on the root element: a present value is replaced between its
// quotes (the quote character stays); an absent attribute is appended before the ">"
// as ` name="value"`. The value is written as given. Errors: "XML part is not valid
// UTF-8", "root element is self-closing" and those of find_root_start_tag.
Result<std::string> set_root_attribute(std::string_view bytes, std::string_view name, std::string_view value);

// Removes the attribute, with its value, its quotes and the markup blanks before it, from
// the root element; nothing when it is absent. A self-closing root is accepted. Errors
// as set_root_attribute, without "root element is self-closing".
Result<std::optional<std::string>> remove_root_attribute(std::string_view bytes, std::string_view name);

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
