#include "reductions/data_model.h"

#include "base/text.h"

namespace corvane {

std::vector<Edit> plan_data_model(const PlanContext& context) {
  std::vector<Edit> edits;
  for (const PartEntry& part : context.package.parts) {
    if (part.is_directory) continue;
    // The slash is part of the prefix: xl/models/ is another folder.
    if (ascii_lower(part.name).starts_with("xl/model/")) append_part_removal(edits, part.name);
  }
  return edits;
}

}  // namespace corvane
