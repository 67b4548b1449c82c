// Whole runs of the engine on normal workbooks as widely used producers write them: parts
// named by content types and relationships but not written (openxlsx), LibreOffice's
// custom XML relationship from above the package root, an unused ZIP64 slot in each
// local header (a streaming writer), a version-needed field with the host in its high
// byte, an empty deflated member of no compressed bytes, a UTF-16 worksheet and a sheet at
// Excel's own hyperlink maximum. Each is accepted, copied, passes its own re-inspection
// and is published; unzip and Python's zipfile read the copy.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "reductions/registry.h"
#include "support/engine_support.h"
#include "support/metadata_fixtures.h"
#include "support/office.h"
#include "support/workbook_builder.h"
#include "support/zip_check.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::Bench;
using test::PackageParts;
using test::ZipBuilder;

constexpr char kSheet[] = "xl/worksheets/sheet1.xml";
constexpr char kTypes[] = "[Content_Types].xml";
constexpr char kWorkbookRels[] = "xl/_rels/workbook.xml.rels";

ReductionSet all_reductions() {
  const auto& ids = all_reduction_ids();
  return ReductionSet(ids.begin(), ids.end());
}

// Every part stored, so that the copy, deflated at level 9, is smaller.
ZipBuilder stored(const PackageParts& parts) {
  ZipBuilder z;
  for (const auto& [name, bytes] : parts.parts) {
    if (name.ends_with('/')) z.add_directory(name);
    else z.add_stored(name, bytes);
  }
  return z;
}

struct Copy {
  WorkbookResult result;
  std::vector<std::pair<std::string, std::string>> members;  // empty unless published
};

// The engine on `bytes` with `selection` and no threshold; the copy's members when it
// was published, which unzip and Python's zipfile must read.
Copy shrink(const std::string& bytes, const ReductionSet& selection) {
  Bench bench;
  bench.options.reductions = selection;
  bench.options.min_saving_fraction = 0;
  Copy copy;
  copy.result = bench.run(bench.source(bytes));
  EXPECT_EQ(test::temporaries(bench.out), std::vector<std::string>{});
  if (!copy.result.outcome.shrunk()) return copy;
  const fs::path published = bench.out / "book.xlsx";
  copy.members = test::archive_members(test::read_file(published));
  auto unzip = test::unzip_test(published);
  EXPECT_EQ(unzip.exit_code, 0) << unzip.output;
  EXPECT_NE(test::zipfile_listing(published), "");
  return copy;
}

std::string member(const Copy& copy, const std::string& name) {
  for (const auto& [n, bytes] : copy.members)
    if (n == name) return bytes;
  ADD_FAILURE() << name << " is not in the copy";
  return {};
}

bool holds(const Copy& copy, const std::string& name) {
  for (const auto& m : copy.members)
    if (m.first == name) return true;
  return false;
}

const std::string kCalcChainOverride =
    "<Override PartName=\"/xl/calcChain.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml\"/>";
const std::string kCalcChainRelationship =
    "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain\" "
    "Target=\"calcChain.xml\"/>";

// The minimal workbook with a calculation chain, which calc-chain removes with its
// override and its relationship.
PackageParts with_calc_chain() {
  PackageParts p = test::minimal_workbook();
  p.replace(kTypes, "</Types>", kCalcChainOverride + "</Types>");
  p.replace(kWorkbookRels, "</Relationships>", kCalcChainRelationship + "</Relationships>");
  p["xl/calcChain.xml"] = std::string("<calcChain xmlns=\"") + test::kMainNs + "\"><c r=\"B2\" i=\"1\"/></calcChain>";
  return p;
}

// openxlsx writes an Override for every theme it might write and relationships to a
// drawing and a shared strings part it did not write. They are copied as they are; the
// removal of the calculation chain still takes its own override and relationship.
TEST(ProducerWorkbooks, PartsNamedButNotWrittenAreCopiedAsTheyAre) {
  PackageParts p = with_calc_chain();
  const std::string theme9 =
      "<Override PartName=\"/xl/theme/theme9.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>";
  p.replace(kTypes, "</Types>", theme9 + "</Types>");
  const std::string shared_strings =
      "<Relationship Id=\"rId3\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
      "Target=\"sharedStrings.xml\"/>";
  p.replace(kWorkbookRels, "</Relationships>", shared_strings + "</Relationships>");
  p.replace(kSheet, "</sheetData>", "</sheetData><drawing r:id=\"rId1\"/>");
  p.replace(kSheet, "<worksheet ", std::string("<worksheet xmlns:r=\"") + test::kDocRelsNs + "\" ");
  p["xl/worksheets/_rels/sheet1.xml.rels"] = test::relationships_xml(
      {"Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing\" "
       "Target=\"../drawings/drawing1.xml\""});
  const std::string source = stored(p).build();

  for (const ReductionSet& selection : {ReductionSet{}, all_reductions(), ReductionSet{ReductionId::Shapes}}) {
    const Copy copy = shrink(source, selection);
    ASSERT_TRUE(copy.result.outcome.shrunk()) << test::text_of(copy.result.outcome);
    EXPECT_EQ(member(copy, "xl/worksheets/_rels/sheet1.xml.rels"), p["xl/worksheets/_rels/sheet1.xml.rels"]);
    if (!selection.contains(ReductionId::CalcChain)) {
      EXPECT_EQ(member(copy, kTypes), p[kTypes]);
      EXPECT_EQ(member(copy, kWorkbookRels), p[kWorkbookRels]);
      continue;
    }
    EXPECT_FALSE(holds(copy, "xl/calcChain.xml"));
    PackageParts expected = p;
    expected.replace(kTypes, kCalcChainOverride, "");
    expected.replace(kWorkbookRels, kCalcChainRelationship, "");
    EXPECT_EQ(member(copy, kTypes), expected[kTypes]);
    EXPECT_EQ(member(copy, kWorkbookRels), expected[kWorkbookRels]);
  }
}

// LibreOffice 7.4 writes its custom XML relationship from above the package root; the
// target names /customXml/item1.xml, and its text is copied as written. A relationship
// reaching the calculation chain the same way is still dropped with it.
TEST(ProducerWorkbooks, TargetsFromAboveTheRootNameTheirPart) {
  PackageParts p = with_calc_chain();
  const std::string custom_xml =
      "<Relationship Id=\"rId2\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/customXml\" "
      "Target=\"../customXml/item1.xml\"/>";
  p.replace("_rels/.rels", "</Relationships>", custom_xml + "</Relationships>");
  p["customXml/item1.xml"] = "<b:Sources xmlns:b=\"urn:x\"/>";
  p.replace(kWorkbookRels, "Target=\"calcChain.xml\"", "Target=\"../../xl/calcChain.xml\"");
  const std::string source = stored(p).build();

  const Copy kept = shrink(source, {ReductionId::UsedRange});
  ASSERT_TRUE(kept.result.outcome.shrunk()) << test::text_of(kept.result.outcome);
  EXPECT_EQ(member(kept, "_rels/.rels"), p["_rels/.rels"]);
  EXPECT_EQ(member(kept, kWorkbookRels), p[kWorkbookRels]);

  const Copy dropped = shrink(source, {ReductionId::CalcChain});
  ASSERT_TRUE(dropped.result.outcome.shrunk()) << test::text_of(dropped.result.outcome);
  EXPECT_EQ(member(dropped, "_rels/.rels"), p["_rels/.rels"]);
  EXPECT_FALSE(holds(dropped, "xl/calcChain.xml"));
  EXPECT_EQ(member(dropped, kWorkbookRels).find("calcChain"), std::string::npos);
  EXPECT_EQ(member(dropped, kTypes).find("calcChain"), std::string::npos);
}

// Forms of the ZIP container that common writers produce and that are no less plain than
// the rest: the copy holds the same parts, written as the writer always writes them.
TEST(ProducerWorkbooks, ContainerFormsOfCommonWritersAreAccepted) {
  PackageParts parts = test::minimal_workbook();
  parts.replace(kTypes, "<Default Extension=\"xml\"",
                "<Default Extension=\"wmf\" ContentType=\"image/x-wmf\"/><Default Extension=\"xml\"");
  struct Case {
    const char* label;
    std::function<void(ZipBuilder&)> change;
  };
  const Case cases[] = {
      {"a zero-filled ZIP64 slot in every local header",
       [](ZipBuilder& z) {
         for (size_t i = 0; i < z.size(); ++i)
           z.entry(i).local_extra = std::string("\x01\x00\x10\x00", 4) + std::string(16, '\0');
       }},
      {"version needed 2.0 from a Unix host",
       [](ZipBuilder& z) {
         for (size_t i = 0; i < z.size(); ++i) z.entry(i).version_needed = 0x0314;
       }},
      {"an empty deflated member of no compressed bytes",
       [](ZipBuilder& z) { z.add("docProps/thumbnail.wmf", "").raw_data = ""; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ZipBuilder z = stored(parts);
    c.change(z);
    const Copy copy = shrink(z.build(), all_reductions());
    ASSERT_TRUE(copy.result.outcome.shrunk()) << test::text_of(copy.result.outcome);
    for (const auto& [name, bytes] : parts.parts) {
      if (name != kSheet) {
        EXPECT_EQ(member(copy, name), bytes) << name;
      }
    }
    if (z.size() > parts.parts.size()) {
      EXPECT_EQ(member(copy, "docProps/thumbnail.wmf"), "");
    }
  }
}

// A UTF-16 worksheet is valid XML that the scan does not read: the sheet is left as it
// is, whatever the selection, and the rest of the workbook is shrunk.
TEST(ProducerWorkbooks, AUtf16SheetIsCopiedAsItIs) {
  PackageParts p = test::minimal_workbook();
  std::string sheet = p[kSheet];
  sheet.replace(sheet.find("UTF-8"), 5, "UTF-16");
  p[kSheet] = test::utf16(sheet);
  const std::string source = stored(p).build();
  for (const ReductionSet& selection :
       {ReductionSet{}, ReductionSet{ReductionId::UsedRange, ReductionId::EmptyStrings}, all_reductions()}) {
    const Copy copy = shrink(source, selection);
    ASSERT_TRUE(copy.result.outcome.shrunk()) << test::text_of(copy.result.outcome);
    EXPECT_EQ(member(copy, kSheet), p[kSheet]);
  }
}

// Excel's own maximum of hyperlinks on one sheet, 65,530, each with its relationship: the
// sheet's relationships part is about 11 MB.
TEST(ProducerWorkbooks, ASheetAtExcelsHyperlinkMaximumIsAccepted) {
  constexpr int kLinks = 65'530;
  PackageParts p = test::minimal_workbook();
  std::vector<std::string> relationships;
  std::string links = "<hyperlinks>";
  for (int i = 1; i <= kLinks; ++i) {
    const std::string id = "rId" + std::to_string(i);
    relationships.push_back("Id=\"" + id +
                            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
                            "Target=\"https://www.example.com/reports/2024/quarter/" +
                            std::to_string(i) + "\" TargetMode=\"External\"");
    links += "<hyperlink ref=\"C" + std::to_string(i) + "\" r:id=\"" + id + "\"/>";
  }
  links += "</hyperlinks>";
  p.replace(kSheet, "</sheetData>", "</sheetData>" + links);
  p.replace(kSheet, "<worksheet ", std::string("<worksheet xmlns:r=\"") + test::kDocRelsNs + "\" ");
  p["xl/worksheets/_rels/sheet1.xml.rels"] = test::relationships_xml(relationships);
  ASSERT_GT(p["xl/worksheets/_rels/sheet1.xml.rels"].size(), size_t{11'000'000});

  const Copy copy = shrink(stored(p).build(), {ReductionId::UsedRange, ReductionId::Shapes});
  ASSERT_TRUE(copy.result.outcome.shrunk()) << test::text_of(copy.result.outcome);
  EXPECT_EQ(member(copy, "xl/worksheets/_rels/sheet1.xml.rels"), p["xl/worksheets/_rels/sheet1.xml.rels"]);
}

}  // namespace
}  // namespace corvane
