// Reading conditional formatting out of a worksheet: capturing each block whole while
// the scan streams past it, and reading a block's rules into records that compare equal
// when two rules differ at most in their priority.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "sheet/cf.h"
#include "xml/event.h"

namespace corvane {

// One block being captured, from its start tag to the first end tag whose local name is
// "conditionalFormatting". Every event is kept as an owned copy.
class ConditionalFormatCapture {
 public:
  // Starts with the block's start tag.
  explicit ConditionalFormatCapture(const XmlEvent& start);

  // Appends one event; true when it was the end tag that finishes the block.
  bool append(const XmlEvent& event);

  // The bytes of the events captured so far.
  uint64_t bytes() const { return bytes_; }

  // Frees every event held and keeps none from now on; `append` still tells where the
  // block ends, but there is no block to finish.
  void let_go();
  bool holds_events() const { return !let_go_; }

  // The block: its sqref (empty when absent) and its rules read from its events. Not for
  // a capture after let_go().
  ConditionalFormatBlock finish() &&;

 private:
  std::vector<OwnedXmlEvent> events_;
  uint64_t bytes_ = 0;
  bool let_go_ = false;
};

// The complete cfRule elements among the events, in the order in which they end. Each
// rule's text is the rule written back with its start tag rebuilt without the attribute
// named exactly "priority" (each other attribute as one space, name="value", the value as
// written and in its own quote character; malformed attributes dropped). Never fails.
std::vector<ConditionalFormatRule> read_cf_rules(std::span<const OwnedXmlEvent> events);

// Whether the text of a formula element is a constant once Unicode white space is
// trimmed from both ends: a decimal number (optional sign, digits with an optional
// fraction and exponent, or inf, infinity, nan in any letter case), a text in double
// quotes with no double quote inside, or true or false in any letter case.
bool is_constant_formula_text(std::string_view text);

}  // namespace corvane
