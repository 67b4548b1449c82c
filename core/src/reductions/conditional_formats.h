// conditional-formats: joins the fragments that the spreadsheet application leaves when
// it splits one conditional-formatting rule over several elements on row edits. Blocks
// holding one and the same rule (priority aside) are replaced by one element whose range
// list covers them all, when that moves no other rule's place in the evaluation order.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/core_error.h"
#include "reductions/edit.h"
#include "reductions/reduction.h"
#include "sheet/cf.h"
#include "sheet/scan.h"
#include "xml/event.h"

namespace corvane {

// A rule of a type whose meaning does not depend on the range it covers, with constant
// formulas only.
bool is_mergeable_rule(const ConditionalFormatRule& rule);

// The start tag (or empty element) rebuilt with `attribute` set to `value`: every
// attribute of that name as written gets the value in place; without one it is appended.
// The other attributes keep their order, raw values and quotes. Fails (Other) when the
// tag's attributes do not read cleanly.
Result<OwnedXmlEvent> set_start_tag_attribute(const OwnedXmlEvent& tag, std::string_view attribute,
                                              std::string_view value);

// The events of the element that replaces a group of blocks (in document order, at least
// one): the first block's events with the joined range list as its sqref and the group's
// least priority on its rule.
Result<std::vector<OwnedXmlEvent>> render_conditional_formatting(
    const std::vector<const ConditionalFormatBlock*>& blocks);

// The merges of one worksheet, or nothing when no group merges (nor when the scan dropped
// the sheet's conditional formatting). A group merges only when that moves no other
// rule's place in the evaluation order: by priority (Excel's order), and by document
// order (LibreOffice's): the merged element stands where the first fragment stood, so no
// later fragment may pass a block between them that shares a cell with it (a block whose
// ranges do not read shares one with every block). Its cost grows with the blocks and the
// rule priorities of the sheet: each group's priority test is a lookup in the sorted list,
// and each block between a group's fragments is compared with the fragments after it.
std::optional<ConditionalFormatMerge> analyse_conditional_formats(const WorksheetScan& scan);

// One WorksheetEdit with only cf_merge set per worksheet that has something to merge.
// Gives the planning heartbeat for every block and group visited: Cancelled on a stop.
Result<std::vector<Edit>> plan_conditional_formats(const PlanContext& context);

}  // namespace corvane
