// The small tag reader of the reductions that edit a part as text (drawings, the
// workbook part, relationships parts) and cut spans out of it byte for byte. It finds
// tags without building anything: comments, CDATA sections, processing instructions and
// other "<!" markup are passed over whole, so a "<" inside one of them is never taken
// for a tag; a ">" inside a quoted attribute value does not end a tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core_error.h"

namespace corvane {

// One tag of a text. `name` views the scanned text.
struct MarkupTag {
  std::string_view name;  // as written, prefix included, without an end tag's slash
  uint64_t start = 0;     // offset of "<"
  uint64_t end = 0;       // offset just past ">"
  bool is_end = false;
  bool self_closing = false;  // never set on an end tag
};

// Reads the tags of a text one at a time, in document order.
class MarkupTagReader {
 public:
  explicit MarkupTagReader(std::string_view text) : text_(text) {}

  // The next tag; nothing at the end of the text. Fails (Package) with "unterminated XML
  // comment" (no "-->" after "<!--"), "unterminated XML prologue" (a CDATA section, a
  // processing instruction or other "<!" markup that never ends) or "unterminated XML
  // tag".
  Result<std::optional<MarkupTag>> next();

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// The text after the last colon of a tag's name.
std::string_view local_part(std::string_view name);

}  // namespace corvane
