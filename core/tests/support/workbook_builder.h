// A minimal valid workbook package for tests, as a list of parts that a test changes
// before building the ZIP file with the test ZIP builder.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/zip_builder.h"

namespace corvane::test {

inline constexpr char kMainNs[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr char kRelNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr char kPackageRelNs[] = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr char kContentTypesNs[] = "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr char kWorksheetType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
inline constexpr char kOfficeDocumentType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr char kWorkbookContentType[] =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
inline constexpr char kWorksheetContentType[] =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";

struct PackageSpec {
  std::vector<std::pair<std::string, std::string>> parts;  // member order

  // The part's bytes, appended empty when absent.
  std::string& operator[](const std::string& name);
  bool has(const std::string& name) const;
  void remove(const std::string& name);
  // Replaces the first occurrence of `from` in the part (which must hold it).
  void replace(const std::string& name, const std::string& from, const std::string& to);

  ZipBuilder zip() const;  // every part deflated, in member order
  std::string build() const { return zip().build(); }
};

// [Content_Types].xml, _rels/.rels, xl/workbook.xml with one sheet, its relationships and
// xl/worksheets/sheet1.xml holding a few cells.
PackageSpec minimal_workbook();

}  // namespace corvane::test
