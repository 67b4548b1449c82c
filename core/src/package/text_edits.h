// Editing small XML parts as text. The in-memory part edits change a few characters of
// the content types part, relationships parts and the root start tag of small parts by
// splicing their text, never by parsing it into a tree and writing it back, so every
// byte that an edit does not name stays exactly as it was. Tags, attributes, the end of
// an element and what a cut takes along are found by the markup scanners of
// xml/markup_scan.h, the same that every reduction working on text uses: comments, CDATA
// sections and processing instructions are passed over whole, and a ">" inside a quoted
// attribute value ends no tag.
//
// Every error is CoreError::Package with a fixed text. Edits that may leave a part as it
// is return nothing for "no change".
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/core_error.h"
#include "xml/markup_scan.h"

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

// The parts that one run of removals takes out of the package, as the edits name them.
// The drops below take all of them at once, so that the content types part and each
// relationships part is read and cut once however many parts go, with the very text that
// dropping them one at a time would give: a cut takes an element and the blanks in front
// of it, and leaves the rest of the part to read as it did.
class DroppedParts {
 public:
  // A part as an edit names it.
  void add(std::string_view part);
  bool empty() const { return targets_.empty(); }

  // Whether an Override's decoded PartName names one of the parts: "/" and the part name
  // with its leading slashes removed, ASCII case ignored.
  bool named_by_override(std::string_view part_name) const;
  // Whether a relationship's resolved target is one of the parts, ASCII case ignored.
  bool named_by_target(std::string_view resolved) const;

 private:
  std::unordered_set<std::string> override_names_;  // "/" and the name without leading slashes, lower-cased
  std::unordered_set<std::string> targets_;         // the names as given, lower-cased
};

// Removes every `Override` of the content types part whose `PartName`, decoded, names
// one of `parts`. Nothing when none does. The part is checked before anything is looked
// up, so with no parts at all it is checked as every drop checks it and nothing changes.
// Errors: "package metadata part is not valid UTF-8" and those of find_element_spans.
Result<std::optional<std::string>> drop_content_type_overrides(std::string_view bytes, const DroppedParts& parts);

// Removes from the relationships part `rels_name` every internal `Relationship` whose
// decoded `Target`, resolved against the part's source part, names one of `parts`;
// relationships with `TargetMode` "External" (any case) stay. Nothing when none is
// removed, when the source part cannot be derived from `rels_name`, and for targets that
// do not resolve. Checked before anything is looked up, as drop_content_type_overrides.
// Errors: "package metadata part is not valid UTF-8" and those of find_element_spans.
Result<std::optional<std::string>> drop_relationships_to(std::string_view bytes, std::string_view rels_name,
                                                         const DroppedParts& parts);

}  // namespace corvane
