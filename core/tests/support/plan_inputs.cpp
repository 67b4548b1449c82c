/*
 * Fills a PlanInputs by hand: parts are appended to the member table, and metadata bytes are kept
 * under lower-cased names that context() lends to planning. edit_summary renders any Edit as one
 * line, and is_well_formed_xml walks a text with the strict reader.
 */
#include "support/plan_inputs.h"

#include "text.h"
#include "xml_reader.h"

namespace corvane::test {

PartEntry& PlanInputs::add_part(std::string name, std::string kind, std::optional<std::string> content_type,
                                uint64_t compressed_size) {
  PartEntry entry;
  entry.name = std::move(name);
  entry.kind = std::move(kind);
  entry.content_type = std::move(content_type);
  entry.compressed_size = compressed_size;
  package.parts.push_back(std::move(entry));
  // The returned reference points into package.parts and stays valid only until the next part is
  // appended.
  return package.parts.back();
}

void PlanInputs::add_directory(std::string name) {
  PartEntry& entry = add_part(std::move(name), "directory");
  entry.is_directory = true;
}

void PlanInputs::keep(std::string_view name, std::string bytes) {
  package.metadata_parts[ascii_lower(name)] = std::move(bytes);
}

PartEntry& PlanInputs::add_kept_part(std::string name, std::string kind, std::string bytes) {
  // Keeping must come first, because the next line moves `name` into add_part.
  keep(name, std::move(bytes));
  return add_part(std::move(name), std::move(kind));
}

std::string edit_summary(const Edit& edit) {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        // Each alternative is matched by type; any alternative not listed falls to the last
        // branch, which reads its plan's part_name.
        if constexpr (std::is_same_v<T, RemovePart>) return "RemovePart " + e.part_name;
        else if constexpr (std::is_same_v<T, DropContentTypeOverride>) return "DropContentTypeOverride " + e.part_name;
        else if constexpr (std::is_same_v<T, DropRelationshipsTo>) return "DropRelationshipsTo " + e.part_name;
        else if constexpr (std::is_same_v<T, SetRootAttribute>)
          return "SetRootAttribute " + e.part_name + " " + e.attribute + "=" + e.value;
        else if constexpr (std::is_same_v<T, RemoveRootAttribute>)
          return "RemoveRootAttribute " + e.part_name + " " + e.attribute;
        else if constexpr (std::is_same_v<T, ReplacePart>) return "ReplacePart " + e.part_name;
        else if constexpr (std::is_same_v<T, RemoveElements>) return "RemoveElements " + e.part_name + " " + e.element;
        else return "WorksheetEdit " + e.plan->part_name;
      },
      edit);
}

std::vector<std::string> edit_summaries(const std::vector<Edit>& edits) {
  std::vector<std::string> out;
  for (const Edit& e : edits) out.push_back(edit_summary(e));
  return out;
}

::testing::AssertionResult is_well_formed_xml(std::string_view text) {
  XmlReader reader(text, XmlReaderOptions{.strict = true});
  int roots = 0;
  while (true) {
    auto event = reader.next();
    if (!event) return ::testing::AssertionFailure() << "reader error: " << event.error().text();
    if (event->kind == XmlEventKind::EndOfInput) break;
    // A start tag that leaves depth 1, or an empty element that leaves depth 0, counts as
    // top-level. For example, "<a><b/></a>" counts only <a>, since <b/> leaves depth 1.
    bool opens_root = event->is_start_or_empty() && reader.depth() <= 1 &&
                      (event->kind == XmlEventKind::EmptyElement ? reader.depth() == 0 : reader.depth() == 1);
    if (opens_root) ++roots;
  }
  if (reader.depth() != 0) return ::testing::AssertionFailure() << "elements left open: " << reader.depth();
  if (roots != 1) return ::testing::AssertionFailure() << "root elements: " << roots;
  return ::testing::AssertionSuccess();
}

}  // namespace corvane::test
