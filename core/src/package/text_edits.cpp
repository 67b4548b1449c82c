/*
 * Edits small XML parts by splicing their text. Each entry point checks UTF-8 first. The root
 * attribute edits read only the first tag with MarkupTagReader and rebuild the bytes around that
 * one tag. The drops collect every span of one element name, mark those whose attribute names a
 * part in DroppedParts, and pass all marks to a single cut_spans call.
 */
#include "package/text_edits.h"

#include "base/text.h"
#include "package/relationships.h"
#include "xml/event.h"
#include "xml/values.h"

namespace corvane {
namespace {

// The offset of `part`, a view into `whole`, within it.
size_t offset_in(std::string_view whole, std::string_view part) {
  // This is only valid when `part` points into `whole`. Here it is used with views that
  // find_attribute_value returned from the same tag.
  return static_cast<size_t>(part.data() - whole.data());
}

bool ends_self_closing(std::string_view tag) { return tag.size() >= 2 && tag.substr(tag.size() - 2) == "/>"; }

Status require_utf8(std::string_view bytes, std::string_view message) {
  if (!is_valid_utf8(bytes)) return fail(CoreError::package(std::string(message)));
  return ok();
}

constexpr std::string_view kNotUtf8 = "XML part is not valid UTF-8";
constexpr std::string_view kMetadataNotUtf8 = "package metadata part is not valid UTF-8";

std::string_view start_tag_of(std::string_view text, const ElementSpan& span) {
  return text.substr(span.start, span.tag_end - span.start);
}

std::string without_leading_slashes(std::string_view part) {
  size_t i = 0;
  while (i < part.size() && part[i] == '/') ++i;
  return std::string(part.substr(i));
}

}  // namespace

Result<TextSpan> find_root_start_tag(std::string_view text) {
  MarkupTagReader reader(text);
  // Only the first tag is read. An end tag there means the text has no root element.
  TRY_ASSIGN(const std::optional<MarkupTag> first, reader.next());
  if (!first || first->is_end) return fail(CoreError::package("XML part has no elements"));
  return TextSpan{first->start, first->end};
}

Result<std::string> set_root_attribute(std::string_view bytes, std::string_view name, std::string_view value) {
  TRY(require_utf8(bytes, kNotUtf8));
  TRY_ASSIGN(const TextSpan root, find_root_start_tag(bytes));
  const std::string_view tag = bytes.substr(root.start, root.end - root.start);
  // The append branch drops only the final ">". A "/>" would leave its slash in front of the new
  // attribute.
  if (ends_self_closing(tag)) return fail(CoreError::package("root element is self-closing"));

  std::string out;
  // The extra four bytes are for the space, "=" and two quotes.
  out.reserve(bytes.size() + name.size() + value.size() + 4);
  out.append(bytes.substr(0, root.start));
  if (auto present = find_attribute_value(tag, name)) {
    const size_t value_start = offset_in(tag, *present);
    // The found value excludes its quotes, so the original quote character stays around the new
    // value.
    out.append(tag.substr(0, value_start));
    out.append(value);
    out.append(tag.substr(value_start + present->size()));
  } else {
    // Example: `<worksheet xmlns="x">` with name "a" and value "1" becomes `<worksheet xmlns="x"
    // a="1">`.
    out.append(tag.substr(0, tag.size() - 1));
    out += ' ';
    out.append(name);
    out += "=\"";
    out.append(value);
    out += "\">";
  }
  out.append(bytes.substr(root.end));
  return out;
}

Result<std::optional<std::string>> remove_root_attribute(std::string_view bytes, std::string_view name) {
  TRY(require_utf8(bytes, kNotUtf8));
  TRY_ASSIGN(const TextSpan root, find_root_start_tag(bytes));
  const std::string_view tag = bytes.substr(root.start, root.end - root.start);
  auto present = find_attribute_value(tag, name);
  if (!present) return std::optional<std::string>();

  // The name is the last occurrence before the value's opening quote: only white space
  // and "=" stand between them.
  const size_t value_start = offset_in(tag, *present);
  // Trace: in `<r a="1" b="2">`, name "b" has its value at 12. rfind finds "b" at 9, the loop
  // backs up over the blank to 8, and cut_to is 14, which leaves `<r a="1">`.
  size_t cut_from = root.start + tag.rfind(name, value_start - 1);
  while (cut_from > root.start && is_xml_blank(bytes[cut_from - 1])) --cut_from;
  // One byte is added past the value, for its single closing quote.
  const size_t cut_to = root.start + value_start + present->size() + 1;  // past the closing quote
  std::string out;
  out.reserve(bytes.size());
  out.append(bytes.substr(0, cut_from));
  out.append(bytes.substr(cut_to));
  return std::optional<std::string>(std::move(out));
}

// Each part is stored in two forms. For "xl/a.xml" the Override form is "/xl/a.xml" and the target
// form is "xl/a.xml".
void DroppedParts::add(std::string_view part) {
  override_names_.insert(ascii_lower("/" + without_leading_slashes(part)));
  targets_.insert(ascii_lower(part));
}

bool DroppedParts::named_by_override(std::string_view part_name) const {
  return override_names_.contains(ascii_lower(part_name));
}

bool DroppedParts::named_by_target(std::string_view resolved) const { return targets_.contains(ascii_lower(resolved)); }

Result<std::optional<std::string>> drop_content_type_overrides(std::string_view bytes, const DroppedParts& parts) {
  TRY(require_utf8(bytes, kMetadataNotUtf8));
  TRY_ASSIGN(const std::vector<ElementSpan> spans, find_element_spans(bytes, "Override"));
  // Spans are collected before the emptiness test. So the part is scanned, and scan errors are
  // reported, even when nothing is to be dropped.
  if (parts.empty()) return std::optional<std::string>();

  std::vector<TextSpan> marked;
  for (const ElementSpan& span : spans) {
    auto name = find_attribute_value(start_tag_of(bytes, span), "PartName");
    // Names are decoded before lookup, so an escaped PartName still matches. An Override without a
    // PartName always stays.
    if (name && parts.named_by_override(decode_attribute_value(*name))) marked.push_back({span.start, span.end});
  }
  if (marked.empty()) return std::optional<std::string>();
  return std::optional<std::string>(cut_spans(bytes, marked));
}

Result<std::optional<std::string>> drop_relationships_to(std::string_view bytes, std::string_view rels_name,
                                                         const DroppedParts& parts) {
  // If the name does not derive a source part, the result is "no change". That return happens
  // before the UTF-8 check.
  auto source = relationships_source_part(ascii_lower(rels_name));
  if (!source) return std::optional<std::string>();
  TRY(require_utf8(bytes, kMetadataNotUtf8));
  TRY_ASSIGN(const std::vector<ElementSpan> spans, find_element_spans(bytes, "Relationship"));
  if (parts.empty()) return std::optional<std::string>();

  std::vector<TextSpan> cut;
  for (const ElementSpan& span : spans) {
    const std::string_view tag = start_tag_of(bytes, span);
    auto target = find_attribute_value(tag, "Target");
    if (!target) continue;
    // Targets that fail to resolve, such as fragments or URIs, are skipped rather than failing the
    // whole drop.
    auto resolved = resolve_relationship_target(*source, decode_attribute_value(*target));
    if (!resolved || !parts.named_by_target(*resolved)) continue;
    auto mode = find_attribute_value(tag, "TargetMode");
    // External relationships stay even when their text would resolve to a dropped part.
    if (mode && ascii_iequals(decode_attribute_value(*mode), "External")) continue;
    cut.push_back({span.start, span.end});
  }
  if (cut.empty()) return std::optional<std::string>();
  return std::optional<std::string>(cut_spans(bytes, cut));
}

}  // namespace corvane
