/*
 * Yields removal edits for each non-directory member whose lowercased name is xl/calcchain.xml.
 */
#include "reductions/calc_chain.h"

#include "base/text.h"

namespace corvane {

std::vector<Edit> plan_calc_chain(const PlanContext& context) {
  std::vector<Edit> edits;
  for (const PartEntry& part : context.package.parts) {
    // Directory entries are skipped even when their name matches.
    if (part.is_directory) continue;
    if (ascii_lower(part.name) == "xl/calcchain.xml") append_part_removal(edits, part.name);
  }
  return edits;
}

}  // namespace corvane
