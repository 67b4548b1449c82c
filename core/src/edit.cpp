/*
 * Finds the part that any edit targets, and expands one part removal into three edits: drop the
 * part, its content-type override and the relationships pointing to it.
 */
#include "edit.h"

namespace corvane {

const std::string& edit_part_name(const Edit& edit) {
  return std::visit(
      [](const auto& e) -> const std::string& {
        // A WorksheetEdit takes its part name from its plan; every other alternative carries
        // part_name itself.
        if constexpr (std::is_same_v<std::decay_t<decltype(e)>, WorksheetEdit>) return e.plan->part_name;
        else return e.part_name;
      },
      edit);
}

void append_part_removal(std::vector<Edit>& edits, std::string_view part_name) {
  edits.push_back(RemovePart{std::string(part_name)});
  edits.push_back(DropContentTypeOverride{std::string(part_name)});
  edits.push_back(DropRelationshipsTo{std::string(part_name)});
}

}  // namespace corvane
