// A minimal valid workbook package for tests, as a list of parts that a test changes
// before building the ZIP file with the test ZIP builder.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/metadata_fixtures.h"
#include "support/zip_builder.h"

namespace corvane::test {

struct PackageParts {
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
PackageParts minimal_workbook();

}  // namespace corvane::test
