// One planned change to a workbook package. Reductions describe what should change; the
// engine applies it. Every edit names its part exactly as the package stores it.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "indirect.h"
#include "sheet_plan.h"

namespace corvane {

struct RemovePart {
  std::string part_name;
};
struct DropContentTypeOverride {
  std::string part_name;
};
struct DropRelationshipsTo {
  std::string part_name;
};
struct SetRootAttribute {
  std::string part_name;
  std::string attribute;
  std::string value;
};
struct RemoveRootAttribute {
  std::string part_name;
  std::string attribute;
};
struct ReplacePart {
  std::string part_name;
  std::string bytes;
};
struct RemoveElements {
  std::string part_name;
  std::string element;  // local name
};
// The plan's own part_name names the worksheet. The plan is held on the heap: it is
// many times the size of every other edit, and a workbook may plan tens of thousands of
// edits.
struct WorksheetEdit {
  Indirect<WorksheetEditPlan> plan;
};

using Edit = std::variant<RemovePart, DropContentTypeOverride, DropRelationshipsTo, SetRootAttribute,
                          RemoveRootAttribute, ReplacePart, RemoveElements, WorksheetEdit>;

// The part an edit applies to.
const std::string& edit_part_name(const Edit& edit);

// A removal is always these three, in this order.
void append_part_removal(std::vector<Edit>& edits, std::string_view part_name);

}  // namespace corvane
