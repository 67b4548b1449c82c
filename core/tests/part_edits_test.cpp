/*
 * Exercises apply_part_edits. It takes an opened archive, the member table from inspection, the
 * bodies inspection retained, an ordered list of Edit values and a byte limit. It reports which
 * members go, which get new bodies, which elements are to be stripped and which worksheet plans
 * apply. Package builds one small workbook archive per case. Book rebuilds an archive from a
 * member list and folds each result back into it, so a batch of edits can be compared with the
 * same edits run one call at a time.
 */
#include "engine/part_edits.h"

#include <gtest/gtest.h>

#include "base/hash.h"
#include "base/text.h"
#include "support/engine_support.h"
#include "support/memory_file.h"
#include "support/metadata_fixtures.h"
#include "support/zip_builder.h"

namespace corvane {
namespace {

using test::outcome;

// Stored names; several cases spell them in other letter case to show that lookup ignores case.
constexpr const char* kCalcChain = "xl/calcChain.xml";
constexpr const char* kPivot = "xl/pivotCache/pivotCacheDefinition1.xml";
constexpr const char* kLink = "xl/externalLinks/externalLink1.xml";
constexpr const char* kSheet = "xl/worksheets/sheet1.xml";
constexpr const char* kDrawing = "xl/drawings/drawing1.xml";

// Each Override follows a newline and one space, and the expected bodies show that dropping an
// Override removes that line break and indentation with it.
const std::string kTypes =
    "<Types>\n <Default Extension=\"rels\" ContentType=\"r\"/>\n <Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"w\"/>\n <Override PartName=\"/xl/calcChain.xml\" ContentType=\"c\"/>\n <Override "
    "PartName=\"/xl/drawings/drawing1.xml\" ContentType=\"d\"/>\n</Types>";
// rId3 is external but names the same target as rId2. Only rId2 goes when the calculation chain is
// removed, so the external one is not matched against the removed part.
const std::string kWorkbookRels =
    "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
    "Target=\"calcChain.xml\"/><Relationship Id=\"rId3\" TargetMode=\"External\" Target=\"calcChain.xml\"/>"
    "</Relationships>";
// This is the calculation chain's own relationships part. Removing the calculation chain removes
// this part as well, whatever it points at.
const std::string kCalcChainRels =
    "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
// It holds only the relationship to the drawing, so dropping that relationship leaves it empty,
// and it is then removed instead of rewritten.
const std::string kSheetRels =
    "<Relationships><Relationship Id=\"rId1\" Target=\"../drawings/drawing1.xml\"/></Relationships>";
// Not retained, so edits of this body read it through the archive, where the byte limit and the
// digest check apply.
const std::string kPivotBody =
    "<pivotCacheDefinition r:id=\"rId1\" recordCount=\"3\" saveData=\"1\"><cacheSource/></pivotCacheDefinition>";

// A small package; the content types, the relationships parts and the workbook are kept
// in memory as inspection keeps them, everything else is read from the archive.
struct Package {
  test::ZipBuilder zip;
  RetainedParts kept;
  std::vector<PartEntry> parts;

  Package() {
    add("[Content_Types].xml", kTypes, true);
    add("_rels/.rels", "<Relationships><Relationship Id=\"rId1\" Target=\"xl/workbook.xml\"/></Relationships>", true);
    add("xl/workbook.xml", "<workbook a=\"1\"><sheets/></workbook>", true);
    add("xl/_rels/workbook.xml.rels", kWorkbookRels, true);
    add(kCalcChain, "<calcChain/>", false);
    add("xl/_rels/calcChain.xml.rels", kCalcChainRels, true);
    add(kSheet, "<worksheet/>", false);
    add("xl/worksheets/_rels/sheet1.xml.rels", kSheetRels, true);
    add(kDrawing, "<wsDr/>", false);
    // This is the tenth member added, index 9, which the verification tests alter through
    // zip.entry(9).
    add(kPivot, kPivotBody, false);
    add(kLink, "<externalLink/>", false);
    // A directory member with no body; no edit names it.
    zip.add_directory("xl/media/");
  }

  void add(const std::string& name, const std::string& data, bool keep) {
    zip.add(name, data);
    // Retained bodies are keyed by the lower-cased name, which is how the call looks them up.
    if (keep) kept[ascii_lower(name)] = data;
  }

  // The default limit, 8 << 20, is 8388608 bytes, far above any member here.
  Result<PartEdits> apply(const std::vector<Edit>& edits, uint64_t limit = 8 << 20) {
    // The table is computed once from the builder. A test that fills parts first and then alters
    // the builder gives the call a table that no longer matches the archive.
    if (parts.empty()) parts = test::member_table(zip);
    bytes = zip.build();
    file = test::memory_file(bytes);
    auto archive = ZipArchive::open(file);
    if (!archive) return fail(archive.error());
    return apply_part_edits(*archive, parts, kept, edits, limit, run.ctx);
  }

  // Its ctx is handed to the call; tests call stop() on it before apply to request cancellation.
  test::TestRun run;

  std::string bytes;
  File file;
};

// append_part_removal adds more than a bare RemovePart. Through it, the part's content types
// Override and the relationships pointing at the part go too, which a RemovePart used directly in
// the cases below does not bring about.
std::vector<Edit> removal(const std::string& name) {
  std::vector<Edit> edits;
  append_part_removal(edits, name);
  return edits;
}

// Appends b after a, keeping order, which decides which edits are skipped or conflict.
std::vector<Edit> operator+(std::vector<Edit> a, const std::vector<Edit>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Replaces only the first occurrence. If from is absent, the current test fails, so a mistyped
// fixture cannot silently yield the unchanged text.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The text taken out includes the newline and space before the Override.
const std::string kTypesWithoutCalcChain =
    replaced(kTypes, "\n <Override PartName=\"/xl/calcChain.xml\" ContentType=\"c\"/>", "");
const std::string kWorkbookRelsWithoutCalcChain =
    replaced(kWorkbookRels, "<Relationship Id=\"rId2\" Target=\"calcChain.xml\"/>", "");

// The names in all three fields are stored member names, not the letter case an edit used.
// element_removals maps a part to the one element name it loses.
struct Expected {
  std::set<std::string> removed;
  std::map<std::string, std::string> rewritten;
  std::map<std::string, std::string> element_removals;
};

// DropRelationshipsTo removes the relationships naming a part and removes any relationships part
// left empty, but not the named part itself: in the row with two relationships parts emptied,
// neither the sheet nor the drawing is listed as removed.
TEST(ApplyPartEdits, EachEditAndItsRules) {
  struct Case {
    std::string name;
    std::vector<Edit> edits;
    Expected expected;
  };
  // saveData is changed where it stands, refreshOnLoad is appended at the end of the start tag,
  // and r:id and recordCount disappear together with the space before each.
  const std::string pivot_edited =
      "<pivotCacheDefinition saveData=\"0\" refreshOnLoad=\"1\"><cacheSource/></pivotCacheDefinition>";
  // A removal later in the list discards earlier edits of its part without evaluating them: the
  // SetRootAttribute on the self-closing calcChain fails on its own, and the ReplacePart after it
  // would conflict, yet neither error appears. Edits of absent parts do nothing. An edit that
  // changes no byte is not reported. A text edit after a replacement works on the new body.
  // Removing the same element twice counts once. A replaced relationships part with no
  // Relationship element, such as the non-UTF-8 one, is removed; a prefixed one is kept.
  const Case cases[] = {
      {"nothing to do", {}, {}},
      {"the calculation chain and its own relationships part",
       removal(kCalcChain),
       {{"xl/_rels/calcChain.xml.rels", kCalcChain},
        {{"[Content_Types].xml", kTypesWithoutCalcChain},
         {"xl/_rels/workbook.xml.rels", kWorkbookRelsWithoutCalcChain}},
        {}}},
      {"names in other letter case reach the stored members",
       removal("XL/CALCCHAIN.XML") +
           std::vector<Edit>{SetRootAttribute{"XL/WORKBOOK.XML", "a", "2"},
                             RemoveElements{"XL/EXTERNALLINKS/EXTERNALLINK1.XML", "sheetDataSet"}},
       {{"xl/_rels/calcChain.xml.rels", kCalcChain},
        {{"[Content_Types].xml", kTypesWithoutCalcChain},
         {"xl/_rels/workbook.xml.rels", kWorkbookRelsWithoutCalcChain},
         {"xl/workbook.xml", "<workbook a=\"2\"><sheets/></workbook>"}},
        {{kLink, "sheetDataSet"}}}},
      {"a relationships part that loses its only relationship is removed",
       removal(kDrawing),
       {{kDrawing, "xl/worksheets/_rels/sheet1.xml.rels"},
        {{"[Content_Types].xml",
          replaced(kTypes, "\n <Override PartName=\"/xl/drawings/drawing1.xml\" ContentType=\"d\"/>", "")}},
        {}}},
      {"two relationships parts emptied, one still holding a relationship",
       {DropRelationshipsTo{kSheet}, DropRelationshipsTo{kDrawing}},
       {{"xl/_rels/calcChain.xml.rels", "xl/worksheets/_rels/sheet1.xml.rels"},
        {{"xl/_rels/workbook.xml.rels",
          replaced(kWorkbookRels, "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>", "")}},
        {}}},
      {"the four root-attribute edits of a pivot cache definition read from the archive",
       {SetRootAttribute{kPivot, "saveData", "0"}, SetRootAttribute{kPivot, "refreshOnLoad", "1"},
        RemoveRootAttribute{kPivot, "r:id"}, RemoveRootAttribute{kPivot, "recordCount"}},
       {{}, {{kPivot, pivot_edited}}, {}}},
      {"removing an absent attribute changes nothing", {RemoveRootAttribute{kPivot, "missing"}}, {}},
      {"an edit before the removal of its part is skipped",
       std::vector<Edit>{SetRootAttribute{kCalcChain, "x", "1"}, ReplacePart{kCalcChain, "<c/>"},
                         RemoveElements{kCalcChain, "c"}, RemoveRootAttribute{kCalcChain, "x"}} +
           std::vector<Edit>{RemovePart{kCalcChain}},
       {{kCalcChain, "xl/_rels/calcChain.xml.rels"}, {}, {}}},
      {"parts the package does not hold",
       removal("xl/none.xml") + std::vector<Edit>{SetRootAttribute{"xl/none.xml", "a", "1"},
                                                  RemoveRootAttribute{"xl/none.xml", "a"},
                                                  ReplacePart{"xl/none.xml", "x"}, RemoveElements{"xl/none.xml", "e"}},
       {}},
      {"a text edit after a replacement edits the replaced body",
       {ReplacePart{kLink, "<externalLink x=\"1\"/>"}, RemoveRootAttribute{kLink, "x"}},
       {{}, {{kLink, "<externalLink/>"}}, {}}},
      {"the same element removed twice",
       {RemoveElements{kLink, "sheetDataSet"}, RemoveElements{kLink, "sheetDataSet"}},
       {{}, {}, {{kLink, "sheetDataSet"}}}},
      {"a replaced relationships part that is not text is removed",
       {ReplacePart{"xl/_rels/workbook.xml.rels", "\xFF\xFE"}},
       {{"xl/_rels/workbook.xml.rels"}, {}, {}}},
      {"a replaced relationships part with a prefixed relationship is kept",
       {ReplacePart{"xl/_rels/workbook.xml.rels", "<r:Relationships><r:Relationship Id=\"a\"/></r:Relationships>"}},
       {{}, {{"xl/_rels/workbook.xml.rels", "<r:Relationships><r:Relationship Id=\"a\"/></r:Relationships>"}}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh Package, since apply builds and reads the archive from the fixture's
    // own state.
    Package package;
    auto result = package.apply(c.edits);
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->removed, c.expected.removed);
    EXPECT_EQ(result->rewritten, c.expected.rewritten);
    EXPECT_EQ(result->element_removals, c.expected.element_removals);
    // No case here carries a WorksheetEdit, so no worksheet plan may appear.
    EXPECT_TRUE(result->worksheet_plans.empty());
  }
}

// Errors read as the kind, a colon and the message. A conflict names the stored member even when
// the edit spelled it otherwise, as the upper-case pivot name shows.
TEST(ApplyPartEdits, Failures) {
  const std::string twice = std::string("Package: two reductions edited the same part: ");
  struct Case {
    std::string name;
    std::vector<Edit> edits;
    std::string error;
  };
  // A second rewriting edit of one part fails when it is a replacement after any edit that changed
  // the part, including the change to workbook.xml.rels made by a relationship drop, or a removal
  // of a different element. Repeating the same element removal, or a text edit after a
  // replacement, is accepted in the cases above.
  const Case cases[] = {
      {"a replacement after a root-attribute edit",
       {SetRootAttribute{kPivot, "saveData", "0"}, ReplacePart{"XL/PIVOTCACHE/pivotCacheDefinition1.xml", "<p/>"}},
       twice + kPivot},
      {"two replacements", {ReplacePart{kLink, "<a/>"}, ReplacePart{kLink, "<b/>"}}, twice + kLink},
      {"a replacement after a relationships edit",
       {DropRelationshipsTo{kCalcChain}, ReplacePart{"xl/_rels/workbook.xml.rels", "<Relationships/>"}},
       twice + "xl/_rels/workbook.xml.rels"},
      {"element removals that disagree",
       {RemoveElements{kLink, "sheetDataSet"}, RemoveElements{"xl/externallinks/externalLink1.xml", "sheetNames"}},
       twice + kLink},
      {"a text edit's own error", {SetRootAttribute{kCalcChain, "a", "1"}}, "Package: root element is self-closing"},
      {"an edit of a body that is not text",
       {ReplacePart{kLink, "\xFF"}, SetRootAttribute{kLink, "a", "1"}},
       "Package: XML part is not valid UTF-8"},
      {"a content types part that is not text",
       {ReplacePart{"[Content_Types].xml", "\xFF"}, DropContentTypeOverride{kCalcChain}},
       "Package: package metadata part is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    Package package;
    EXPECT_EQ(outcome(package.apply(c.edits)), c.error) << c.name;
  }
}

// Edits can each cost a pass over a part of some MiB, and removals come in thousands:
// a stop is seen before every edit and every relationships part an edit visits.
TEST(ApplyPartEdits, AStopEndsTheEditsWithCancelled) {
  // One removal, one relationship drop and one text edit, so each kind of work is shown to check
  // the stop.
  const std::vector<std::vector<Edit>> lists = {removal(kCalcChain),
                                                {DropRelationshipsTo{kCalcChain}},
                                                {SetRootAttribute{kPivot, "saveData", "0"}}};
  for (const auto& edits : lists) {
    Package package;
    package.run.stop();
    // A cancellation carries no message, so only the kind and the colon remain.
    EXPECT_EQ(outcome(package.apply(edits)), "Cancelled: ");
  }
  // With no edits, nothing consults the stop, and the call succeeds.
  Package nothing;
  nothing.run.stop();
  EXPECT_EQ(outcome(nothing.apply({})), "ok");
}

TEST(ApplyPartEdits, MembersReadFromTheArchiveAreBoundedByTheLimit) {
  const std::vector<Edit> edits = {SetRootAttribute{kPivot, "saveData", "0"}};
  // This is the pivot body's own length: a limit equal to it admits the read, and one less refuses
  // it.
  const uint64_t size = std::string_view(kPivotBody).size();
  {
    Package package;
    auto at_limit = package.apply(edits, size);
    ASSERT_TRUE(at_limit) << at_limit.error().display();
    EXPECT_EQ(at_limit->rewritten.at(kPivot), replaced(kPivotBody, "saveData=\"1\"", "saveData=\"0\""));
  }
  {
    Package package;
    EXPECT_EQ(outcome(package.apply(edits, size - 1)),
              std::string("ResourceLimit: part too large to edit in memory: ") + kPivot);
  }
  {
    // The limit is for the archive: a kept body of any size is edited.
    Package package;
    package.kept[ascii_lower(kPivot)] = kPivotBody;
    EXPECT_TRUE(package.apply(edits, 1));
  }
}

// The inspection table carries a digest for each member, and a member whose bytes read from the
// archive no longer give that digest is refused.
TEST(ApplyPartEdits, MembersReadFromTheArchiveMustBeWhatInspectionSaw) {
  const std::vector<Edit> edits = {RemoveRootAttribute{kPivot, "recordCount"}};
  const std::string changed = std::string("Verification: source changed since inspection: ") + kPivot;
  {
    Package package;
    package.parts = test::member_table(package.zip);
    for (auto& p : package.parts)
      if (p.name == kPivot) p.digest = blake3_hex("other bytes");
    EXPECT_EQ(outcome(package.apply(edits)), changed);
  }
  {
    // A member that inflates past its declared size is not read beyond it.
    Package package;
    package.parts = test::member_table(package.zip);
    package.zip.entry(9).uncompressed_size = 10;
    EXPECT_EQ(outcome(package.apply(edits)), changed);
  }
  {
    Package package;
    package.parts = test::member_table(package.zip);
    package.zip.entry(9).raw_data = std::string("\xFF\xFF\xFF\xFF", 4);
    EXPECT_EQ(package.apply(edits).error().kind(), ErrorKind::Io);
  }
  {
    // A member the archive cannot open is passed over.
    Package package;
    package.parts = test::member_table(package.zip);
    // This entry is listed in the table but absent from the archive. Neither a text edit nor a
    // drop naming it yields a rewrite or an error.
    PartEntry ghost;
    ghost.name = "xl/ghost.xml";
    package.parts.push_back(ghost);
    auto result = package.apply({SetRootAttribute{"xl/ghost.xml", "a", "1"}, DropRelationshipsTo{"xl/ghost.xml"}});
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->rewritten.empty());
  }
}

TEST(ApplyPartEdits, ContentTypesAndRelationshipsAreReadFromTheArchiveWhenNotKept) {
  Package package;
  package.kept.clear();
  auto result = package.apply(removal(kCalcChain));
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->rewritten,
            (std::map<std::string, std::string>{{"[Content_Types].xml", kTypesWithoutCalcChain},
                                                {"xl/_rels/workbook.xml.rels", kWorkbookRelsWithoutCalcChain}}));
}

TEST(ApplyPartEdits, RemovedRelationshipsPartsLoseTheirOverrides) {
  // LibreOffice writes an Override for every relationships part. One removed with its
  // source part, and one emptied by the removal of its only target, must not be left
  // named in the content types.
  const std::string own = "\n <Override PartName=\"/xl/_rels/calcChain.xml.rels\" ContentType=\"r\"/>";
  const std::string emptied = "\n <Override PartName=\"/xl/worksheets/_rels/sheet1.xml.rels\" ContentType=\"r\"/>";
  Package package;
  // The two extra Overrides go just before the closing tag of the retained copy. The key is the
  // lower-cased name, as retained parts are keyed.
  const std::string types = replaced(kTypes, "\n</Types>", own + emptied + "\n</Types>");
  package.kept["[content_types].xml"] = types;
  auto result = package.apply(removal(kCalcChain) + removal(kDrawing));
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_TRUE(result->removed.contains("xl/_rels/calcChain.xml.rels"));
  EXPECT_TRUE(result->removed.contains("xl/worksheets/_rels/sheet1.xml.rels"));
  std::string expected = replaced(types, own, "");
  expected = replaced(expected, emptied, "");
  expected = replaced(expected, "\n <Override PartName=\"/xl/calcChain.xml\" ContentType=\"c\"/>", "");
  expected = replaced(expected, "\n <Override PartName=\"/xl/drawings/drawing1.xml\" ContentType=\"d\"/>", "");
  // All four Overrides go: those of the two source parts and those of the two removed
  // relationships parts.
  EXPECT_EQ(result->rewritten.at("[Content_Types].xml"), expected);
}

// streamed_members is the union of the worksheet plan names and the element removal names; removed
// and rewritten members are left out.
TEST(StreamedMembers, AreTheWorksheetPlansAndElementRemovals) {
  PartEdits edits;
  edits.removed = {"a"};
  edits.rewritten = {{"b", "x"}};
  // operator[] inserts a default plan, which is enough for the sheet to count as streamed.
  edits.worksheet_plans["xl/worksheets/sheet2.xml"];
  edits.element_removals = {{"xl/externalLinks/externalLink1.xml", "sheetDataSet"}};
  EXPECT_EQ(streamed_members(edits),
            (std::set<std::string>{"xl/externalLinks/externalLink1.xml", "xl/worksheets/sheet2.xml"}));
}

TEST(HasRelationshipElement, FindsRelationshipStartTags) {
  // A match is '<', an optional prefix and colon, then Relationship followed by whitespace (tab
  // and U+0085 included), '/' or '>'. Comments are not skipped, and end tags and longer names do
  // not count. Text cut off right after the name, or inside a multi-byte character, is no match.
  const std::pair<std::string, bool> cases[] = {
      {"<Relationships></Relationships>", false},
      {"<Relationships/>", false},
      {"<?xml version=\"1.0\"?>\n<Relationships xmlns=\"n\">\n</Relationships>", false},
      {"<Relationships><Relationship Id=\"a\"/></Relationships>", true},
      {"<Relationships><Relationship/></Relationships>", true},
      {"<Relationships><Relationship></Relationship></Relationships>", true},
      {"<r:Relationships><r:Relationship\tId=\"a\"/></r:Relationships>", true},
      {"<Relationships><Relationship\xC2\x85Id=\"a\"/></Relationships>", true},  // U+0085
      {"<Relationships><!-- <Relationship Id=\"a\"/> --></Relationships>", true},
      {"<Relationships></Relationship></Relationships>", false},
      {"<Relationships><RelationshipX/><xRelationship/></Relationships>", false},
      {"Relationship ", false},
      {"<Relationship", false},
      {"<Relationships><Relationship\xC2", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(has_relationship_element(text), expected) << text;
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// A plan that names only its worksheet; every edit field stays unset.
WorksheetEditPlan sheet_plan(std::string part_name) {
  WorksheetEditPlan plan;
  plan.part_name = std::move(part_name);
  return plan;
}

// Two plans for one worksheet, one naming it in other letter case, merge into a single entry under
// the stored name. Each field is taken from whichever plan set it.
TEST(ApplyPartEdits, PlansOfOneWorksheetMergeIntoOneEntry) {
  WorksheetEditPlan cf = sheet_plan(kSheet);
  cf.cf_merge = ConditionalFormatMerge{};
  cf.cf_merge->merged_blocks = {0, 1};
  WorksheetEditPlan used = sheet_plan("XL/Worksheets/Sheet1.xml");
  used.used_range = UsedRangeVisible{BlankStyles{0, 3}};
  used.last_row = 20;
  used.column_hoist = {{2, 3}};
  used.dimension = CellCorner{4, 20};
  used.dimension_without_empty_strings = CellCorner{3, 18};

  Package package;
  // The ReplacePart of the same worksheet after both plans is not reported as a conflict.
  auto result = package.apply({WorksheetEdit{cf}, WorksheetEdit{used}, ReplacePart{kSheet, "<worksheet/>"}});
  ASSERT_TRUE(result) << result.error().display();
  ASSERT_EQ(result->worksheet_plans.size(), 1u);
  const WorksheetEditPlan& merged = result->worksheet_plans.at(kSheet);
  ASSERT_TRUE(merged.cf_merge);
  EXPECT_EQ(merged.cf_merge->merged_blocks, (std::set<uint64_t>{0, 1}));
  EXPECT_EQ(merged.used_range, used.used_range);
  EXPECT_EQ(merged.last_row, 20u);
  // Neither plan set last_column, so the merge leaves it empty.
  EXPECT_EQ(merged.last_column, std::nullopt);
  EXPECT_EQ(merged.column_hoist, used.column_hoist);
  EXPECT_EQ(merged.dimension, used.dimension);
  EXPECT_EQ(merged.dimension_without_empty_strings, used.dimension_without_empty_strings);
  EXPECT_FALSE(merged.drop_empty_strings);
  EXPECT_EQ(merged.part_name, kSheet);
  // The replacement yields to the worksheet's plan.
  EXPECT_TRUE(result->rewritten.empty());
  EXPECT_EQ(streamed_members(*result), std::set<std::string>{kSheet});
}

TEST(ApplyPartEdits, ASingleWorksheetPlanIsKeptAsItIs) {
  WorksheetEditPlan strings = sheet_plan("XL/WORKSHEETS/SHEET1.XML");
  strings.drop_empty_strings = true;
  Package package;
  // sheet9 is not in the package, so its plan is dropped and only one plan remains.
  auto result = package.apply({WorksheetEdit{strings}, WorksheetEdit{sheet_plan("xl/worksheets/sheet9.xml")}});
  ASSERT_TRUE(result) << result.error().display();
  ASSERT_EQ(result->worksheet_plans.size(), 1u);
  const WorksheetEditPlan& plan = result->worksheet_plans.at(kSheet);
  EXPECT_TRUE(plan.drop_empty_strings);
  EXPECT_FALSE(plan.cf_merge || plan.used_range || plan.last_row || plan.last_column || plan.dimension ||
               plan.dimension_without_empty_strings);
  EXPECT_TRUE(plan.column_hoist.empty());

  // A removed worksheet gets no plan, whichever comes first.
  Package again;
  // Here the plan precedes the removal and is still discarded.
  auto removed = again.apply(std::vector<Edit>{WorksheetEdit{strings}} + removal(kSheet));
  ASSERT_TRUE(removed) << removed.error().display();
  EXPECT_TRUE(removed->worksheet_plans.empty());
  EXPECT_TRUE(removed->removed.contains(kSheet));
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// A package as a list of members, for folding the result of a call back into it: the
// members a call removes go, the bodies it rewrites replace theirs. Everything in `kept`
// is given to the call as inspection would retain it; the rest is read from the archive.
struct Book {
  // Ordered name and body pairs, whose order is the archive order that apply builds and after
  // keeps.
  std::vector<std::pair<std::string, std::string>> members;
  // Names handed to the call as retained; after carries the set over unchanged.
  std::set<std::string> kept;

  // Builds a fresh archive and its member table from the current members, so the digests match
  // what is stored. Retained bodies are keyed by the lower-cased name.
  Result<PartEdits> apply(const std::vector<Edit>& edits) const {
    test::ZipBuilder zip;
    RetainedParts retained;
    for (const auto& [name, body] : members) {
      zip.add(name, body);
      if (kept.contains(name)) retained[ascii_lower(name)] = body;
    }
    const std::string bytes = zip.build();
    File file = test::memory_file(bytes);
    auto archive = ZipArchive::open(file);
    if (!archive) return fail(archive.error());
    test::TestRun run;
    return apply_part_edits(*archive, test::member_table(zip), retained, edits, 8 << 20, run.ctx);
  }

  // Members are dropped or given new bodies but never added or reordered, so two Books can be
  // compared member for member.
  Book after(const PartEdits& edits) const {
    Book next{{}, kept};
    for (const auto& [name, body] : members) {
      if (edits.removed.contains(name)) continue;
      auto rewritten = edits.rewritten.find(name);
      next.members.emplace_back(name, rewritten == edits.rewritten.end() ? body : rewritten->second);
    }
    return next;
  }
};

// Five drawings, each named by an Override of an indented content types part and most by
// a relationship: by a relative target, one written with a character reference, one
// absolute, one from an external hyperlink that only looks like it, and one from a sheet
// whose relationships part holds nothing else. The second drawing has a relationships
// part of its own, and it and the sheet's carry Overrides as LibreOffice writes them.
Book drawings_book() {
  // Each Override sits on its own line with four spaces of indentation.
  auto override_of = [](const std::string& name, const std::string& type) {
    return "\n    <Override PartName=\"/" + name + "\" ContentType=\"" + type + "\"/>";
  };
  std::string types = "<?xml version=\"1.0\"?>\n<Types>\n  <Default Extension=\"rels\" ContentType=\"r\"/>";
  types += override_of("xl/workbook.xml", "w") + override_of("xl/worksheets/sheet1.xml", "s") +
           override_of("xl/worksheets/sheet2.xml", "s") + override_of("xl/calcChain.xml", "c");
  for (int i : {1, 2, 4, 5}) types += override_of("xl/drawings/drawing" + std::to_string(i) + ".xml", "d");
  // Drawing 3's Override spells the name in capitals, uses an end tag instead of self-closing, and
  // has no newline before it; a removal must still find and cut it.
  types += "<Override PartName=\"/XL/DRAWINGS/DRAWING3.XML\" ContentType=\"d\"></Override>";
  types += override_of("xl/drawings/_rels/drawing2.xml.rels", "r") +
           override_of("xl/worksheets/_rels/sheet2.xml.rels", "r") + "\n</Types>\n";
  // Relationships in these parts also sit on indented lines of their own.
  const std::string rel = "\n  <Relationship Id=\"rId";
  Book book;
  book.members = {
      {"[Content_Types].xml", types},
      {"_rels/.rels", "<Relationships><Relationship Id=\"rId1\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", "<workbook a=\"1\"><sheets/></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships>" + rel + "1\" Target=\"worksheets/sheet1.xml\"/>" + rel +
           "2\" Target=\"worksheets/sheet2.xml\"/>" + rel + "3\" Target=\"calcChain.xml\"/>" + rel +
           "4\" TargetMode=\"External\" Target=\"calcChain.xml\"/>\n" + "</Relationships>"},
      {"xl/calcChain.xml", "<calcChain/>"},
      {"xl/worksheets/sheet1.xml", "<worksheet/>"},
      {"xl/worksheets/_rels/sheet1.xml.rels",
       "<Relationships>" + rel + "1\" Target=\"../drawings/drawing1.xml\"/>" + rel +
           "2\" Target=\"../drawings/&#x64;rawing3.xml\"/>" + rel + "3\" TargetMode=\"External\" " +
           "Target=\"../drawings/drawing4.xml\"/>" + rel + "4\" Target=\"/xl/drawings/drawing5.xml\"/>" + rel +
           "5\" Target=\"../drawings/drawing1.xml\"></Relationship>\n</Relationships>"},
      {"xl/worksheets/sheet2.xml", "<worksheet/>"},
      {"xl/worksheets/_rels/sheet2.xml.rels",
       "<Relationships>" + rel + "1\" Target=\"../drawings/drawing4.xml\"/>\n</Relationships>"},
      {"xl/drawings/drawing1.xml", "<wsDr/>"},
      {"xl/drawings/drawing2.xml", "<wsDr/>"},
      {"xl/drawings/_rels/drawing2.xml.rels",
       "<Relationships><Relationship Id=\"rId1\" Target=\"drawing1.xml\"/></Relationships>"},
      {"xl/drawings/drawing3.xml", "<wsDr/>"},
      {"xl/drawings/drawing4.xml", "<wsDr/>"},
      {"xl/drawings/drawing5.xml", "<wsDr a=\"1\"/>"},
  };
  // Retained as inspection keeps them: the content types part and every relationships part.
  for (const auto& [name, body] : book.members)
    if (name == "[Content_Types].xml" || name.ends_with(".rels")) book.kept.insert(name);
  return book;
}

std::vector<Edit> drawing_removals(std::initializer_list<int> numbers) {
  std::vector<Edit> edits;
  // One append_part_removal per number, in the order given, so repeats and reversed orders reach
  // the call as written.
  for (int i : numbers) append_part_removal(edits, "xl/drawings/drawing" + std::to_string(i) + ".xml");
  return edits;
}

// However many parts one call removes, the content types part and the relationships
// parts come out byte for byte as when the edits are applied one at a time, each edit a
// call of its own on what the one before left.
TEST(ApplyPartEdits, ManyRemovalsGiveWhatTheEditsOneByOneGive) {
  const std::string sheet1_rels = "xl/worksheets/_rels/sheet1.xml.rels";
  const std::string workbook_rels = "xl/_rels/workbook.xml.rels";
  struct Case {
    std::string name;
    std::vector<Edit> edits;
  };
  // The rows mix removals with drops given directly, paths with one or two leading slashes, and
  // repeats. Ordinary edits of the very parts the drops rewrite fall between the drops, so a batch
  // must give each edit the body that the edits before it left.
  const Case cases[] = {
      {"one drawing", drawing_removals({1})},
      {"every drawing and the calculation chain", drawing_removals({1, 2, 3, 4, 5}) + removal(kCalcChain)},
      {"in reverse order, named in other letter case",
       removal("XL/Drawings/Drawing5.XML") + removal("xl/drawings/DRAWING3.xml") + drawing_removals({2, 1})},
      {"drops of their own, with leading slashes and twice",
       {DropContentTypeOverride{"//xl/drawings/drawing4.xml"}, DropRelationshipsTo{"/xl/drawings/drawing5.xml"},
        DropContentTypeOverride{"/XL/drawings/drawing3.xml"}, DropRelationshipsTo{"xl/drawings/drawing3.xml"},
        DropRelationshipsTo{"xl/drawings/drawing3.xml"}, DropContentTypeOverride{"xl/calcChain.xml"},
        DropRelationshipsTo{"xl/worksheets/sheet2.xml"}}},
      {"the same drawing removed twice", drawing_removals({4, 1, 4})},
      {"among edits of other parts",
       std::vector<Edit>{ReplacePart{"xl/drawings/drawing5.xml", "<wsDr/>"}} + drawing_removals({2}) +
           std::vector<Edit>{SetRootAttribute{"xl/workbook.xml", "a", "2"}} + drawing_removals({4}) +
           std::vector<Edit>{RemoveRootAttribute{"xl/drawings/drawing5.xml", "a"}} + drawing_removals({3})},
      {"a relationships part edited between the drops",
       drawing_removals({1}) + std::vector<Edit>{SetRootAttribute{sheet1_rels, "x", "1"}} + drawing_removals({3}) +
           std::vector<Edit>{RemoveRootAttribute{sheet1_rels, "x"}} + drawing_removals({5})},
      {"a relationships part replaced after a drop that left it alone",
       drawing_removals({1}) +
           std::vector<Edit>{
               ReplacePart{workbook_rels,
                           "<Relationships>\n <Relationship Id=\"a\" Target=\"calcChain.xml\"/>\n "
                           "<Relationship Id=\"b\" Target=\"worksheets/sheet1.xml\"/>\n</Relationships>"}} +
           removal(kCalcChain)},
      {"the content types replaced, then edited between the drops",
       std::vector<Edit>{
           ReplacePart{"[Content_Types].xml",
                       "<Types>\n <Override PartName=\"/xl/drawings/drawing1.xml\" ContentType=\"d\"/>\n "
                       "<Override PartName=\"/xl/drawings/drawing2.xml\" ContentType=\"d\"/>\n</Types>"}} +
           drawing_removals({1}) + std::vector<Edit>{SetRootAttribute{"[Content_Types].xml", "x", "1"}} +
           drawing_removals({2})},
  };
  // Each row runs twice: once with the metadata retained and once with it read from the archive.
  for (bool kept : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (kept ? "" : ", metadata read from the archive"));
      Book book = drawings_book();
      if (!kept) book.kept.clear();

      auto together = book.apply(c.edits);
      ASSERT_TRUE(together) << together.error().display();
      // Every row changes something, so the comparison below is never between two untouched books.
      ASSERT_FALSE(together->rewritten.empty());
      // Starts from the same book and applies each edit as its own call, folding its result in
      // before the next call.
      Book one_by_one = book;
      for (const Edit& edit : c.edits) {
        auto step = one_by_one.apply({edit});
        ASSERT_TRUE(step) << step.error().display();
        one_by_one = one_by_one.after(*step);
      }
      // Members are compared in order together with their bodies, so a difference of one byte in
      // any rewritten part fails.
      EXPECT_EQ(book.after(*together).members, one_by_one.members);
    }
  }
}

// The drops are cut at once, but a part a drop reaches is checked at the first drop that
// reaches it: its error comes before that of any later edit, as when each drop cut.
TEST(ApplyPartEdits, ADropsErrorComesBeforeThoseOfLaterEdits) {
  // Two replacements of the external link, which conflict; this is the error reported when the
  // drops before them succeed.
  const std::string twice = "Package: two reductions edited the same part: " + std::string(kLink);
  const std::vector<Edit> later = {ReplacePart{kLink, "<a/>"}, ReplacePart{kLink, "<b/>"}};
  struct Case {
    std::string name;
    std::vector<Edit> edits;
    std::string error;
  };
  // In the third row, the first drop finds nothing to cut, so the replacement that follows is
  // allowed. The drop after it meets the broken body, and that error wins over the later conflict.
  const Case cases[] = {
      {"content types that are not text",
       std::vector<Edit>{ReplacePart{"[Content_Types].xml", "\xFF"}} + removal(kCalcChain) + later,
       "Package: package metadata part is not valid UTF-8"},
      {"a relationships part with an element left open",
       std::vector<Edit>{ReplacePart{"xl/_rels/workbook.xml.rels", "<Relationships><Relationship Target=\"x\">"},
                         DropRelationshipsTo{kDrawing}} +
           later,
       "Package: unterminated XML element"},
      {"a relationships part broken after the first drop",
       std::vector<Edit>{DropRelationshipsTo{"xl/none.xml"},
                         ReplacePart{"xl/_rels/workbook.xml.rels", "<Relationships><Relationship Target=\"x\""},
                         DropRelationshipsTo{kDrawing}} +
           later,
       "Package: unterminated XML tag"},
      {"the later edit's own error when the drops are sound", removal(kCalcChain) + later, twice},
  };
  for (const Case& c : cases) {
    Package package;
    EXPECT_EQ(outcome(package.apply(c.edits)), c.error) << c.name;
  }
}

}  // namespace
}  // namespace corvane
