/*
 * Keeps a workbook package as an ordered list of named parts, so a test can look up, add, edit or
 * drop parts by name and then turn the list into a ZipBuilder whose entries follow the same order.
 * minimal_workbook fills the list with five parts of a one-sheet workbook, joined from namespace
 * and content-type constants; tests change it through replace or operator[] before calling zip or
 * build.
 */
#include "support/workbook_builder.h"

#include <algorithm>
#include <stdexcept>

namespace corvane::test {

// A linear scan where the first match wins; an absent name is appended at the end, so it becomes
// the last member written. The reference points into the vector, so a later append can invalidate
// it.
std::string& PackageParts::operator[](const std::string& name) {
  for (auto& [n, bytes] : parts)
    if (n == name) return bytes;
  parts.emplace_back(name, std::string());
  return parts.back().second;
}

bool PackageParts::has(const std::string& name) const {
  return std::any_of(parts.begin(), parts.end(), [&](const auto& p) { return p.first == name; });
}

void PackageParts::remove(const std::string& name) {
  // Drops every part with that name, not only the first.
  std::erase_if(parts, [&](const auto& p) { return p.first == name; });
}

void PackageParts::replace(const std::string& name, const std::string& from, const std::string& to) {
  // Only the first occurrence changes: replacing "A1" with "C1" in "A1+A1" gives "C1+A1".
  std::string& bytes = (*this)[name];
  size_t at = bytes.find(from);
  if (at == std::string::npos) throw std::logic_error(name + " does not hold " + from);
  bytes.replace(at, from.size(), to);
}

ZipBuilder PackageParts::zip() const {
  ZipBuilder z;
  for (const auto& [name, bytes] : parts) {
    // Names ending in '/' become stored directory entries, and every other part is added deflated.
    if (name.ends_with('/')) z.add_directory(name);
    else z.add(name, bytes);
  }
  return z;
}

PackageParts minimal_workbook() {
  PackageParts p;
  // The override part names carry a leading slash, unlike the member names used as keys here.
  p["[Content_Types].xml"] = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n") +
                             "<Types xmlns=\"" + kContentTypesNs + "\">" +
                             "<Default Extension=\"rels\" "
                             "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>" +
                             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>" +
                             "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + kWorkbookContentType + "\"/>" +
                             "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" + kWorksheetContentType +
                             "\"/>" + "</Types>";
  // Both relationship files use the Id rId1, because an Id only has to be unique within its own
  // relationships part.
  p["_rels/.rels"] = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + "<Relationships xmlns=\"" +
                     kPackageRelsNs + "\"><Relationship Id=\"rId1\" Type=\"" + kOfficeDocumentType +
                     "\" Target=\"xl/workbook.xml\"/></Relationships>";
  p["xl/workbook.xml"] = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + "<workbook xmlns=\"" + kMainNs +
                         "\" xmlns:r=\"" + kDocRelsNs +
                         "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  p["xl/_rels/workbook.xml.rels"] =
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + "<Relationships xmlns=\"" + kPackageRelsNs +
      "\"><Relationship Id=\"rId1\" Type=\"" + kWorksheetType + "\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
  // A1=1, B1 the inline string "one", A2=2, and B2 the formula A1+A2 with cached value 3, all
  // inside dimension A1:B2.
  p["xl/worksheets/sheet1.xml"] =
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + "<worksheet xmlns=\"" + kMainNs +
      "\"><dimension ref=\"A1:B2\"/><sheetData>"
      "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>one</t></is></c></row>"
      "<row r=\"2\"><c r=\"A2\"><v>2</v></c><c r=\"B2\"><f>A1+A2</f><v>3</v></c></row>"
      "</sheetData></worksheet>";
  return p;
}

}  // namespace corvane::test
