/*
 * Checks part_kind, which maps a package member's name and optional content type to a kind string.
 * Each row of a case table is run through it, with the owned type turned into a string_view of the
 * row's string. A mismatch reports the name and the type. The rows show name tests deciding first
 * and content-type words after. A trailing slash means directory whatever the type, and a name
 * that fails every name test falls back to its type.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "package/part_kind.h"

namespace corvane {
namespace {

TEST(PartKind, NameTestsThenOrderedContentTypeWords) {
  struct Case {
    std::string name;
    std::optional<std::string> type;
    std::string kind;
  };
  // Shared spreadsheetml prefix; rows append the subtype word, so "worksheet+xml" gives the full
  // worksheet type.
  const std::string ml = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
  // Letter case matters unevenly: "[content_types].XML" still counts as package, but a ".RELS"
  // suffix or a "customxml/" folder does not match, and the same ".RELS" name then takes its kind
  // from the worksheet type; "image/png" is an image while "application/image" is other.
  const Case cases[] = {
      {"xl/", std::nullopt, "directory"},
      {"xl/worksheets/", std::string("anything"), "directory"},
      {"[Content_Types].xml", std::nullopt, "package"},
      {"[content_types].XML", std::nullopt, "package"},
      {"_rels/.rels", std::string("application/xml"), "package"},
      {"xl/_rels/workbook.xml.rels", std::nullopt, "package"},
      {"xl/_rels/workbook.xml.RELS", std::nullopt, "other"},
      {"xl/_rels/workbook.xml.RELS", ml + "worksheet+xml", "worksheet"},
      {"a", ml + "pivotCacheDefinition+xml", "pivot_cache_definition"},
      {"a", ml + "pivotCacheRecords+xml", "pivot_cache_records"},
      {"a", ml + "pivotTable+xml", "pivot_table"},
      {"a", ml + "worksheet+xml", "worksheet"},
      {"a", ml + "sharedStrings+xml", "shared_strings"},
      {"a", ml + "styles+xml", "styles"},
      {"a", std::string("image/png"), "image"},
      {"a", std::string("application/image"), "other"},
      {"a", std::string("application/vnd.ms-excel.model"), "data_model"},
      {"a", ml + "calcChain+xml", "calc_chain"},
      {"a", ml + "externalLink+xml", "external_link"},
      {"a", std::string("application/vnd.openxmlformats-officedocument.drawingml.chart+xml"), "chart"},
      {"a", std::string("application/vnd.openxmlformats-officedocument.drawing+xml"), "drawing"},
      {"a", std::string("application/vnd.openxmlformats-officedocument.vmlDrawing"), "drawing"},
      {"a", std::string("application/vnd.openxmlformats-officedocument.oleObject"), "embedding"},
      {"docProps/core.xml", std::string("application/vnd.openxmlformats-package.core-properties+xml"), "embedding"},
      {"a", ml + "revisionHeaders+xml", "revision"},
      {"a", ml + "userNames+xml", "revision"},
      {"a", std::string("application/vnd.ms-office.vbaProject"), "vba"},
      {"a", std::string("application/vnd.ms-excel.sheet.macroEnabled.main+xml"), "vba"},
      {"a", std::string("application/vnd.ms-excel.template.macroEnabled.main+xml"), "vba"},
      {"a", ml + "comments+xml", "comments"},
      {"a", std::string("application/vnd.ms-excel.threadedcomments+xml"), "comments"},
      {"a", std::string("application/vnd.ms-excel.person+xml"), "comments"},
      {"a", ml + "table+xml", "table"},
      {"a", std::string("application/vnd.openxmlformats-officedocument.theme+xml"), "theme"},
      {"a", ml + "customXmlProperties+xml", "custom_xml"},
      {"customXml/item1.xml", std::nullopt, "custom_xml"},
      {"customxml/item1.xml", std::nullopt, "other"},
      {"customXml/", std::nullopt, "directory"},
      {"a", ml + "printerSettings", "printer_settings"},
      {"a", ml + "sheet.main+xml", "workbook"},
      {"a", ml + "template.main+xml", "workbook"},
      {"a", std::nullopt, "other"},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> type;
    // The view points into c.type, which outlives the call below.
    if (c.type) type = *c.type;
    // value_or prints "(none)" for a row without a type.
    EXPECT_EQ(part_kind(c.name, type), c.kind) << c.name << " " << c.type.value_or("(none)");
  }
}

}  // namespace
}  // namespace corvane
