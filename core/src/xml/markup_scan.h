// Reading markup as text. The reductions and edits that change a small part by splicing
// its text (drawings, the workbook part, pivot cache definitions, the content types part,
// relationships parts) find what they change with these scanners and nothing else, so
// every one of them agrees on where a tag ends, which tags are markup to pass over, how
// an attribute is found, which element an end tag closes and what a cut takes along.
//
// These read text, not a document: nothing is checked beyond what finding tags needs.
// The rules:
// - A tag ends at the first ">" outside its quoted runs: a double or a single quote opens
//   a run that only the same character closes, so a ">" inside an attribute value never
//   ends a tag.
// - Comments ("<!--" to "-->"), CDATA sections ("<![CDATA[" to "]]>"), processing
//   instructions ("<?" to "?>") and other "<!" declarations (a document type declaration
//   with its internal subset) are passed over whole: a "<" inside one is never a tag.
// - An element name compares by its local name, the text after its last colon
//   (local_name_after_last_colon, qualified_name.h).
// - An element ends at the end tag of exactly its qualified name that closes it, start
//   tags of that name in between opening one level deeper.
// - A cut takes along the XML white space (is_xml_blank, event.h: space, tab, line feed,
//   carriage return) right in front of what it removes, and nothing else.
//
// The values found are returned as written; decode_attribute_value (values.h) resolves
// their references. Depends only on the error type, the text helpers and the XML
// layer's character and name rules (event.h, qualified_name.h), never on the pull reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/core_error.h"
#include "xml/qualified_name.h"

namespace corvane {

// A range of a text: [start, end).
struct TextSpan {
  size_t start = 0;
  size_t end = 0;
  bool operator==(const TextSpan&) const = default;
};

// One tag of a text. The views point into the scanned text.
struct MarkupTag {
  std::string_view name;  // as written, prefix included, without an end tag's slash
  std::string_view text;  // the whole tag, "<" to ">"
  size_t start = 0;       // offset of "<"
  size_t end = 0;         // offset just past ">"
  bool is_end = false;
  bool self_closing = false;  // never set on an end tag
};

// Reads the tags of a text one at a time, in document order, passing over comments,
// CDATA sections, processing instructions and declarations whole.
class MarkupTagReader {
 public:
  explicit MarkupTagReader(std::string_view text) : text_(text) {}

  // The next tag; nothing at the end of the text. Fails (Package) with "unterminated XML
  // comment" (no "-->" after "<!--"), "unterminated XML prologue" (a CDATA section, a
  // processing instruction or a declaration that never ends) or "unterminated XML tag".
  Result<std::optional<MarkupTag>> next();

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Follows the tags after an element's start tag to the end tag that closes it: only the
// tags of exactly its name (prefix included) that are not self-closing count, a start
// tag one level deeper, an end tag one level up. The name views the scanned text.
class ElementCloser {
 public:
  explicit ElementCloser(std::string_view name) : name_(name) {}
  // True when `tag` closes the element.
  bool closes(const MarkupTag& tag);

 private:
  std::string_view name_;
  uint64_t depth_ = 1;
};

// One element found by find_element_spans.
struct ElementSpan {
  size_t start = 0;    // the element's "<"
  size_t end = 0;      // one past its last byte: its self-closing start tag or its end tag
  size_t tag_end = 0;  // one past the ">" of its start tag
  std::string name;    // the qualified name as written
  bool operator==(const ElementSpan&) const = default;
};

// Every element whose local name is `local`, in text order, each with everything inside
// it up to the end tag that closes it; elements inside a found element, and anything
// inside comments, CDATA sections or processing instructions, are not looked at. The
// whole text is read. Errors: "unterminated XML element" (a start tag that is not
// self-closing is never closed) and those of the tag reader.
Result<std::vector<ElementSpan>> find_element_spans(std::string_view text, std::string_view local);

// The value of attribute `name` in a tag's text, between its quotes and undecoded, as a
// slice of `tag`; nothing when absent. Only text outside quoted runs is searched, so a
// name inside another attribute's value is never taken for the attribute. An occurrence
// counts at the start of the text or after a white-space character (Unicode
// White_Space), and only when optional white space and "=" follow; after the "=" and
// optional white space a quote must open the value, else the result is nothing and no
// later occurrence is tried. Letter case counts; a prefixed attribute (x:name) is not
// `name`.
std::optional<std::string_view> find_attribute_value(std::string_view tag, std::string_view name);

// Calls `on_tag` with the text of every start tag (or self-closing tag) whose local name
// is `element`, from its "<" to its ">", in text order, until it returns true. A text the
// tag reader refuses ends the walk where the reader stops.
template <class OnTag>
void for_each_start_tag(std::string_view text, std::string_view element, OnTag on_tag) {
  MarkupTagReader reader(text);
  for (;;) {
    auto tag = reader.next();
    if (!tag || !*tag) return;
    if ((*tag)->is_end || local_name_after_last_colon((*tag)->name) != element) continue;
    if (on_tag((*tag)->text)) return;
  }
}

// The first start tag (or self-closing tag) of the element (any prefix), from its "<"
// to its ">"; nothing when there is none before the end of the text or before markup the
// tag reader refuses. A slice of `text`.
std::optional<std::string_view> find_start_tag(std::string_view text, std::string_view element);

// The attribute's values (find_attribute_value, undecoded) over every start tag of the
// element, up to the end of the text or to markup the tag reader refuses.
std::set<std::string> collect_attribute_values(std::string_view text, std::string_view element,
                                               std::string_view attribute);

// The text without the spans (ascending, not overlapping). The text in front of each
// span loses the XML white space (is_xml_blank) that ends it, never reaching back into
// the previous span, so a removed element takes its line break and indentation along;
// the text after the last span stays whole.
std::string cut_spans(std::string_view text, std::span<const TextSpan> spans);

}  // namespace corvane
