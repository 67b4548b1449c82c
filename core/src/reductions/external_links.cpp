/*
 * Turns the member table into one RemoveElements of sheetDataSet per external link part, comparing
 * names and content types lower-cased.
 */
#include "reductions/external_links.h"

#include "base/text.h"

namespace corvane {

std::vector<Edit> plan_external_links(const PlanContext& context) {
  std::vector<Edit> edits;
  for (const PartEntry& part : context.package.parts) {
    if (part.is_directory) continue;
    std::string name = ascii_lower(part.name);
    if (name.find("/_rels/") != std::string::npos) continue;
    std::string type = ascii_lower(part.content_type.value_or(""));
    // Either test is enough, so a part under that folder qualifies even without a content type.
    if (type.find("externallink") != std::string::npos || name.starts_with("xl/externallinks/"))
      edits.push_back(RemoveElements{part.name, "sheetDataSet"});
  }
  return edits;
}

}  // namespace corvane
