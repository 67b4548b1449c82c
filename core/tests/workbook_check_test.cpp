/*
 * Checks parse_workbook_xml against one fixed PackageMetadata, turning each result into a string
 * through test::outcome: "ok" or an error kind followed by its text. metadata supplies content
 * type overrides and ten workbook relationships, most built to hit exactly one rejection. workbook
 * and sheets wrap case fragments in a Transitional root with the r prefix bound. The cases fix the
 * order the checks imply, such as a missing r:id reported before an unreadable sheetId. A second
 * test shows the byte and event budgets in PackageLimits stopping the parse.
 */
#include <gtest/gtest.h>

#include <string>

#include "package/workbook_check.h"
#include "support/metadata_fixtures.h"

namespace corvane {
namespace {

using test::outcome;
using test::TestRun;

// Serves both as the namespace bound to the r prefix and as the base of every Transitional
// relationship type below.
const std::string kRel = test::kDocRelsNs;
const std::string kMl = "application/vnd.openxmlformats-officedocument.spreadsheetml.";

// rId1, rId2, rId7 and rId8 are usable sheets. rId3 is external, rId4 uses a Strict type URI and
// rId5 points a worksheet type at chartsheet content. rId6 is no sheet type, rId9 only begins with
// the worksheet type, and rId10 targets a part with no override, leaving only the xml default.
PackageMetadata metadata() {
  PackageMetadata m;
  m.workbook_part = "xl/workbook.xml";
  m.content_types.defaults = {{"xml", "application/xml"}};
  m.content_types.overrides = {
      {"xl/worksheets/sheet1.xml", kMl + "worksheet+xml"},
      {"xl/worksheets/sheet2.xml", kMl + "worksheet+xml"},
      {"xl/chartsheets/sheet1.xml", kMl + "chartsheet+xml"},
      {"xl/dialogsheets/sheet1.xml", kMl + "dialogsheet+xml"},
  };
  // Keys by id, so adding the same id again would replace the earlier entry.
  auto add = [&](std::string id, std::string type, std::string target, bool external = false) {
    m.workbook_relationships[id] = Relationship{id, type, target, external};
  };
  add("rId1", kRel + "/worksheet", "xl/worksheets/sheet1.xml");
  add("rId2", kRel + "/chartsheet", "xl/chartsheets/sheet1.xml");
  add("rId3", kRel + "/worksheet", "http://e/x.xml", true);
  add("rId4", "http://purl.oclc.org/ooxml/officeDocument/relationships/worksheet", "xl/worksheets/sheet1.xml");
  add("rId5", kRel + "/worksheet", "xl/chartsheets/sheet1.xml");
  add("rId6", kRel + "/externalLink", "xl/externallinks/externallink1.xml");
  add("rId7", kRel + "/worksheet", "xl/worksheets/sheet2.xml");
  add("rId8", kRel + "/dialogsheet", "xl/dialogsheets/sheet1.xml");
  add("rId9", kRel + "/worksheetx", "xl/worksheets/sheet1.xml");
  add("rId10", kRel + "/worksheet", "xl/worksheets/missing.xml");
  return m;
}

// root_ns defaults to the Transitional main namespace; passing another lets a case change only the
// root namespace while the r binding stays.
std::string workbook(const std::string& inside, const std::string& root_ns = test::kMainNs) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<workbook xmlns=\"" + root_ns + "\" xmlns:r=\"" + kRel + "\">" +
         inside + "</workbook>";
}

std::string sheets(const std::string& entries) { return "<sheets>" + entries + "</sheets>"; }

// A fresh run and default limits per call, so no case carries state or budget use into the next.
std::string check(const std::string& xml) {
  TestRun run;
  return outcome(parse_workbook_xml(metadata(), xml, PackageLimits{}, run.ctx));
}

TEST(WorkbookCheck, SheetsAndReferences) {
  const std::string one = "<sheet name='A' sheetId='1' r:id='rId1'/>";
  struct Case {
    std::string what, xml, result;
  };
  // sheetId takes one optional plus and must fit in 32 bits, yet 0 is refused as
  // duplicate/invalid. Names clash when equal after Unicode lower-casing, not only ASCII. A sheet
  // element outside sheets, or in another namespace, is no entry, but an r:id on one directly
  // under the root must still resolve, and that message names the id while the one for entries
  // does not.
  const Case cases[] = {
      {"one worksheet", workbook(sheets(one)), "ok"},
      {"only a chartsheet", workbook(sheets("<sheet name='C' sheetId='2' r:id='rId2'/>")), "ok"},
      {"three kinds",
       workbook(sheets(one + "<sheet name='C' sheetId='2' r:id='rId2'/><sheet name='D' sheetId='+3' r:id='rId8'/>")),
       "ok"},
      {"Strict root", workbook(sheets(one), "http://purl.oclc.org/ooxml/spreadsheetml/main"),
       "Unsupported: non-Transitional workbook XML root"},
      {"other root name", "<book xmlns='" + std::string(test::kMainNs) + "'/>",
       "Unsupported: non-Transitional workbook XML root"},
      {"empty sheets", workbook("<sheets/>"), "Package: workbook has no supported sheets"},
      {"no sheets element", workbook(""), "Package: workbook has no supported sheets"},
      {"sheet without relationship id", workbook(sheets("<sheet name='A' sheetId='x'/>")),
       "Package: missing id attribute"},
      {"sheet with unprefixed id only", workbook(sheets("<sheet name='A' sheetId='1' id='rId1'/>")),
       "Package: missing id attribute"},
      {"sheet with unknown relationship", workbook(sheets("<sheet name='A' sheetId='1' r:id='rId99'/>")),
       "Package: sheet refers to missing relationship"},
      {"external sheet relationship", workbook(sheets("<sheet name='A' sheetId='1' r:id='rId3'/>")),
       "Unsupported: sheet relationship type"},
      {"Strict sheet relationship type", workbook(sheets("<sheet name='A' sheetId='1' r:id='rId4'/>")),
       "Unsupported: sheet relationship type"},
      {"longer sheet relationship type", workbook(sheets("<sheet name='A' sheetId='1' r:id='rId9'/>")),
       "Unsupported: sheet relationship type"},
      {"not a sheet relationship", workbook(sheets("<sheet name='A' sheetId='1' r:id='rId6'/>")),
       "Unsupported: sheet relationship type"},
      {"worksheet type, chartsheet content", workbook(sheets("<sheet name='A' sheetId='1' r:id='rId5'/>")),
       "Package: sheet relationship/content type mismatch"},
      {"target without content type", workbook(sheets("<sheet name='A' sheetId='1' r:id='rId10'/>")),
       "Package: sheet relationship/content type mismatch"},
      {"sheet without sheetId", workbook(sheets("<sheet name='A' r:id='rId1'/>")),
       "Package: missing sheetId attribute"},
      {"sheetId with a letter", workbook(sheets("<sheet name='A' sheetId='1a' r:id='rId1'/>")),
       "Package: invalid sheetId"},
      {"negative sheetId", workbook(sheets("<sheet name='A' sheetId='-1' r:id='rId1'/>")), "Package: invalid sheetId"},
      {"lone plus", workbook(sheets("<sheet name='A' sheetId='+' r:id='rId1'/>")), "Package: invalid sheetId"},
      {"two plus signs", workbook(sheets("<sheet name='A' sheetId='++1' r:id='rId1'/>")), "Package: invalid sheetId"},
      {"sheetId above 32 bits", workbook(sheets("<sheet name='A' sheetId='4294967296' r:id='rId1'/>")),
       "Package: invalid sheetId"},
      {"largest sheetId", workbook(sheets("<sheet name='A' sheetId='4294967295' r:id='rId1'/>")), "ok"},
      {"sheetId 0", workbook(sheets("<sheet name='A' sheetId='0' r:id='rId1'/>")),
       "Package: duplicate/invalid sheet ID, name, or relationship"},
      {"same sheetId twice", workbook(sheets(one + "<sheet name='B' sheetId='+1' r:id='rId7'/>")),
       "Package: duplicate/invalid sheet ID, name, or relationship"},
      {"sheet without name", workbook(sheets("<sheet sheetId='1' r:id='rId1'/>")), "Package: missing name attribute"},
      {"names differing in case", workbook(sheets(one + "<sheet name='a' sheetId='2' r:id='rId7'/>")),
       "Package: duplicate/invalid sheet ID, name, or relationship"},
      {"names equal in full Unicode lower case",
       workbook(
           sheets("<sheet name='\xC3\x84' sheetId='1' r:id='rId1'/><sheet name='\xC3\xA4' sheetId='2' r:id='rId7'/>")),
       "Package: duplicate/invalid sheet ID, name, or relationship"},
      {"same relationship twice", workbook(sheets(one + "<sheet name='B' sheetId='2' r:id='rId1'/>")),
       "Package: duplicate/invalid sheet ID, name, or relationship"},
      {"external reference to a missing relationship",
       workbook(sheets(one) + "<externalReferences><externalReference r:id='rId42'/></externalReferences>"),
       "Package: externalReference refers to missing relationship rId42"},
      {"external reference to a known relationship",
       workbook(sheets(one) + "<externalReferences><externalReference r:id='rId6'/></externalReferences>"), "ok"},
      {"sheet directly under the root is no sheet entry",
       workbook("<sheet name='A' sheetId='1' r:id='rId3'/>" + sheets(one)), "ok"},
      {"sheet directly under the root with a missing relationship", workbook("<sheet r:id='rId77'/>" + sheets(one)),
       "Package: sheet refers to missing relationship rId77"},
      {"sheet in another namespace is no sheet entry", workbook(sheets(one + "<x:sheet xmlns:x='urn:x' r:id='rId1'/>")),
       "ok"},
      {"strict reading applies", workbook(sheets(one) + "<a>"),
       "Package: metadata XML: end tag does not match the open element"},
  };
  // The description is streamed with any mismatch, since the outcome string alone does not say
  // which case failed.
  for (const auto& c : cases) EXPECT_EQ(check(c.xml), c.result) << c.what;
}

TEST(WorkbookCheck, UsesTheWorkbookBudget) {
  PackageLimits limits;
  // Ten bytes is below the size of any workbook built here, so the byte budget is what fails.
  limits.max_workbook_part_bytes = 10;
  TestRun run;
  EXPECT_EQ(outcome(parse_workbook_xml(metadata(), workbook(sheets("")), limits, run.ctx)),
            "ResourceLimit: workbook XML bytes");
  // Resetting brings back the default byte budget so that only the event budget can fail; three
  // events are fewer than this one-sheet workbook produces.
  limits = PackageLimits{};
  limits.max_workbook_xml_events = 3;
  EXPECT_EQ(outcome(parse_workbook_xml(metadata(), workbook(sheets("<sheet name='A' sheetId='1' r:id='rId1'/>")),
                                       limits, run.ctx)),
            "ResourceLimit: workbook XML event count");
}

}  // namespace
}  // namespace corvane
