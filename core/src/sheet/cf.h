// Conditional-formatting blocks as the worksheet scan captures them, the rules read from
// them in comparable form, and the merge of fragmented blocks that travels in a
// worksheet's edit plan.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "xml/event.h"

namespace corvane {

struct ConditionalFormatRule {
  std::string rule_type;  // the rule's "type", empty when absent
  std::string text;       // the rule written back without its "priority" attribute
  uint32_t priority = 0;  // 0 when absent or not a number
  bool constant_formulas = true;
};

struct ConditionalFormatBlock {
  std::string sqref;                  // empty when absent
  std::vector<OwnedXmlEvent> events;  // start tag to end tag, both included
  std::vector<ConditionalFormatRule> rules;
};

// Positions count the worksheet's blocks in document order from 0.
struct ConditionalFormatMerge {
  std::set<uint64_t> merged_blocks;
  std::map<uint64_t, std::vector<OwnedXmlEvent>> replacements;  // by the group's first block
  std::set<std::pair<std::string, std::string>> merged_rules;   // (rule text, sqref)
};

}  // namespace corvane
