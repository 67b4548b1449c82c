// Small workbooks written the way a spreadsheet application writes them (its namespaces,
// row spans, shared strings, relationship ids and content types), one for each of the
// ten reductions, each holding what that reduction takes out. With each comes the copy
// the engine must publish when only that reduction is selected, member by member and
// byte for byte, and the parts the reduction's edits name, which its saving comes from.
#pragma once

#include <string>
#include <vector>

#include "reductions/registry.h"
#include "support/workbook_builder.h"

namespace corvane::test {

struct ReductionWorkbook {
  std::string file_name;  // unique among the workbooks, e.g. "calc-chain.xlsx"
  ReductionId reduction;
  PackageParts source;
  PackageParts copy;                 // the published copy: members in order and their bytes
  std::vector<std::string> touched;  // the parts the reduction's edits name
};

// One workbook per reduction, in id order.
std::vector<ReductionWorkbook> reduction_workbooks();

// The workbook made for `id`.
ReductionWorkbook reduction_workbook(ReductionId id);

// A workbook as the application writes it, with sheets named "Sheet1", "Sheet2", ... whose
// worksheet parts hold `sheet_bodies` (the children of the worksheet element), the shared
// strings `strings`, a styles part whose cell formats are 0 plain, 1 bold and 3 italic
// (blank: they show nothing on an empty cell) and 2 a yellow fill (it shows), with one
// differential format for conditional formatting, and the document properties.
PackageParts excel_workbook(const std::vector<std::string>& sheet_bodies, const std::vector<std::string>& strings);

// The text before a worksheet's children, root start tag included, and the names of the
// parts excel_workbook writes.
std::string excel_worksheet(const std::string& body);
inline constexpr const char* kContentTypesPart = "[Content_Types].xml";
inline constexpr const char* kWorkbookPart = "xl/workbook.xml";
inline constexpr const char* kWorkbookRelsPart = "xl/_rels/workbook.xml.rels";

// Adds an Override for `part_name` (without its leading slash) to the content types and
// returns the element's text.
std::string add_override(PackageParts& parts, const std::string& part_name, const std::string& content_type);

// Adds a relationship to a relationships part (created when absent) and returns the
// element's text.
std::string add_relationship(PackageParts& parts, const std::string& rels_part, const std::string& id,
                             const std::string& type, const std::string& target, bool external = false);

}  // namespace corvane::test
