/*
 * Turns statuses into comparable texts and assembles package XML and UTF-16 texts by plain string
 * concatenation, without escaping what callers pass.
 */
#include "support/metadata_fixtures.h"

namespace corvane::test {

std::string outcome(const Status& s) {
  if (s) return "ok";
  // Indexed by the error kind's integer value, so this order must follow the order of the kinds.
  static const char* const kNames[] = {"Io",           "Zip",         "Package",
                                       "Other",        "Unsupported", "ResourceLimit",
                                       "Verification", "NotWorkbook", "Cancelled"};
  return std::string(kNames[static_cast<int>(s.error().kind())]) + ": " + s.error().text();
}

std::string relationships_xml(const std::vector<std::string>& relationship_attributes) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships xmlns=\"";
  xml += kPackageRelsNs;
  xml += "\">";
  for (const auto& a : relationship_attributes) xml += "<Relationship " + a + "/>";
  xml += "</Relationships>";
  return xml;
}

std::string content_types_xml(const std::vector<std::string>& entries) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types xmlns=\"";
  xml += kContentTypesNs;
  xml += "\">";
  for (const auto& e : entries) xml += e;
  xml += "</Types>";
  return xml;
}

std::string utf16(std::string_view ascii, bool big_endian) {
  // utf16("ab") gives FF FE 'a' 00 'b' 00, and with big_endian it gives FE FF 00 'a' 00 'b'; each
  // byte becomes one unit, so only ASCII input maps correctly.
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : ascii) out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  return out;
}

}  // namespace corvane::test
