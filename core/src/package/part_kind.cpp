/*
 * Gives each package member a kind label. The stored name is tested first: a trailing slash, the
 * content types part (any ASCII case) and a ".rels" ending decide before the content type is
 * looked at. After that, the lower-cased content type is searched for fixed substrings in a fixed
 * order, and the first hit wins. The order matters where types overlap. A DrawingML chart type
 * ending "drawingml.chart+xml" holds both "drawing" and "chart", so it is labelled chart because
 * the chart test comes first.
 */
#include "package/part_kind.h"

#include <initializer_list>

#include "base/text.h"

namespace corvane {
namespace {

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (text.find(w) != std::string_view::npos) return true;
  return false;
}

// `type` arrives already lower-cased. When there is no content type it is empty, so none of the
// substring tests can match. Only the name tests, including the customXml/ prefix below, can then
// give anything but "other".
std::string_view kind_of(std::string_view name, std::string_view type) {
  if (name.ends_with('/')) return "directory";
  if (ascii_iequals(name, "[Content_Types].xml")) return "package";
  if (name.ends_with(".rels")) return "package";
  if (contains_any(type, {"pivotcachedefinition"})) return "pivot_cache_definition";
  if (contains_any(type, {"pivotcacherecords"})) return "pivot_cache_records";
  if (contains_any(type, {"pivottable"})) return "pivot_table";
  if (contains_any(type, {"worksheet"})) return "worksheet";
  if (contains_any(type, {"sharedstrings"})) return "shared_strings";
  if (contains_any(type, {"styles"})) return "styles";
  if (type.starts_with("image/")) return "image";
  if (contains_any(type, {"model"})) return "data_model";
  if (contains_any(type, {"calcchain"})) return "calc_chain";
  if (contains_any(type, {"externallink"})) return "external_link";
  if (contains_any(type, {"chart"})) return "chart";
  if (contains_any(type, {"drawing", "vmldrawing"})) return "drawing";
  if (contains_any(type, {"oleobject", "package", "embedding"})) return "embedding";
  if (contains_any(type, {"revision", "usernames"})) return "revision";
  if (contains_any(type, {"vbaproject", "macro"})) return "vba";
  if (contains_any(type, {"comments", "threadedcomments", "person"})) return "comments";
  if (contains_any(type, {"table+xml"})) return "table";
  if (contains_any(type, {"theme"})) return "theme";
  // A part in the customXml/ folder is custom XML whatever its content type says. The prefix is
  // compared with its letter case as stored.
  if (contains_any(type, {"customxml", "xmldata"}) || (name.size() >= 10 && name.starts_with("customXml/")))
    return "custom_xml";
  if (contains_any(type, {"printersettings"})) return "printer_settings";
  if (contains_any(type, {"sheet.main", "template.main"})) return "workbook";
  return "other";
}

}  // namespace

std::string part_kind(std::string_view stored_name, std::optional<std::string_view> content_type) {
  // Lower-casing once here makes every substring test in kind_of ASCII case-insensitive.
  std::string type = content_type ? ascii_lower(*content_type) : std::string();
  return std::string(kind_of(stored_name, type));
}

}  // namespace corvane
