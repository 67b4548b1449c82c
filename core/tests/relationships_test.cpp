/*
 * Tests the package relationship helpers. They map a relationships part name to its source part
 * and back, resolve a target against its source into a lower-cased part name, spot signature or
 * macro types, and parse a relationships part against a fixed member list. The table-driven tests
 * turn each result into "ok: value" or the error text through outcome, so one expected string
 * covers success and failure alike. parse_one gives each parse a fresh TestRun and a count of
 * zero. CountIsSharedAcrossParts instead passes one counter through several calls, because the
 * limit holds for their sum.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/relationships.h"
#include "support/metadata_fixtures.h"

namespace corvane {
namespace {

using test::outcome;
using test::relationships_xml;
using test::TestRun;

// Hyperlink type in the transitional namespace. Only this type lets a bare "#place" target
// through; the same name under the strict namespace is refused in ParseRefusals.
constexpr char kLinkType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";

TEST(Relationships, SourcePartOfARelationshipsPart) {
  struct Case {
    std::string name, result;
  };
  // The source is the folder above _rels joined to the file name without ".rels", so "_rels/.rels"
  // gives the empty name, the package root. The "_rels" segment and the ".rels" suffix match with
  // case: "_RELS" counts as outside, ".RELS" as invalid, and other letters keep their case. Only
  // the last _rels is removed, so "a/_rels/b/_rels/c.rels" keeps the inner one. A ".rels" file in
  // a nested _rels folder, and a subfolder under the root _rels, are invalid.
  const Case cases[] = {
      {"_rels/.rels", "ok: "},
      {"xl/_rels/workbook.xml.rels", "ok: xl/workbook.xml"},
      {"_rels/x.xml.rels", "ok: x.xml"},
      {"a/_rels/b/_rels/c.rels", "ok: a/_rels/b/c"},
      {"XL/_rels/Sheet1.XML.rels", "ok: XL/Sheet1.XML"},
      {"xl/_rels/.rels", "Package: invalid relationship part name"},
      {"_rels/a/b.rels", "Package: invalid relationship part name"},
      {"xl/_rels/a.xml.RELS", "Package: invalid relationship part name"},
      {"xl/_rels/rels", "Package: invalid relationship part name"},
      {"xl/workbook.xml.rels", "Package: relationship part outside _rels directory"},
      {"xl/_RELS/workbook.xml.rels", "Package: relationship part outside _rels directory"},
  };
  for (const auto& c : cases) {
    auto r = relationships_source_part(c.name);
    // On failure outcome(r) gives "Kind: message", which is compared in the same column as "ok: "
    // plus the value.
    EXPECT_EQ(r ? "ok: " + *r : outcome(r), c.result) << c.name;
  }
}

// relationships_part_name puts "_rels/" before the last segment and appends ".rels"; a part with
// no folder gets its _rels folder at the root.
TEST(Relationships, RelationshipsPartNameIsBuiltInThePartsFolder) {
  const std::pair<std::string, std::string> cases[] = {
      {"xl/workbook.xml", "xl/_rels/workbook.xml.rels"},
      {"xl/pivotCache/pivotCacheDefinition1.xml", "xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels"},
      {"xl/worksheets/sheet1.xml", "xl/worksheets/_rels/sheet1.xml.rels"},
      {"book.xml", "_rels/book.xml.rels"},
      {"a/b/c", "a/b/_rels/c.rels"},
  };
  for (const auto& [part, rels] : cases) {
    EXPECT_EQ(relationships_part_name(part), rels) << part;
    // Each pair also goes through relationships_source_part, so the two functions stay inverse for
    // every name listed.
    EXPECT_EQ(relationships_source_part(rels), part) << part;  // its inverse
  }
}

TEST(Relationships, ResolveTarget) {
  struct Case {
    std::string source, target, result;
  };
  // A relative target resolves against the source's folder, and a leading "/" starts at the root;
  // an empty source is the root. The result is lower-cased and "." segments drop out. Example:
  // "xl/drawings/drawing1.xml" with "../media/image1.png" takes folder xl/drawings, ".." steps up
  // to xl, and the result is xl/media/image1.png. An authority "//", percent escapes, fragments,
  // queries, drive letters and backslashes are Unsupported. Empty segments, from an empty target,
  // a lone "/" or a trailing slash, are Package errors.
  const Case cases[] = {
      {"xl/drawings/drawing1.xml", "../media/image1.png", "ok: xl/media/image1.png"},
      {"xl/worksheets/sheet1.xml", "/xl/workbook.xml", "ok: xl/workbook.xml"},
      {"", "/xl/workbook.xml", "ok: xl/workbook.xml"},
      {"", "xl/workbook.xml", "ok: xl/workbook.xml"},
      {"x.xml", "y.xml", "ok: y.xml"},
      {"xl/workbook.xml", "Worksheets/Sheet1.XML", "ok: xl/worksheets/sheet1.xml"},
      {"xl/workbook.xml", "./a/./b.xml", "ok: xl/a/b.xml"},
      {"xl/workbook.xml", "///xl/a.xml", "Unsupported: internal relationship URI outside supported subset"},
      {"xl/workbook.xml", "//server/a.xml", "Unsupported: internal relationship URI outside supported subset"},
      {"xl/workbook.xml", "a%20b.xml", "Unsupported: internal relationship URI outside supported subset"},
      {"xl/workbook.xml", "a.xml#x", "Unsupported: internal relationship URI outside supported subset"},
      {"xl/workbook.xml", "C:/a.xml", "Unsupported: internal relationship URI outside supported subset"},
      {"xl/workbook.xml", "a.xml?x", "Unsupported: internal relationship URI outside supported subset"},
      {"xl/workbook.xml", "..\\a.xml", "Unsupported: internal relationship URI outside supported subset"},
      // As URI references resolve: a ".." above the root stays at the root.
      {"xl/a.xml", "../../x", "ok: x"},
      {"", "../x", "ok: x"},
      {"", "../customXml/item1.xml", "ok: customxml/item1.xml"},
      {"xl/a.xml", "../../../docProps/app.xml", "ok: docprops/app.xml"},
      {"xl/a.xml", "/../xl/b.xml", "ok: xl/b.xml"},
      {"xl/a.xml", "", "Package: empty relationship path segment"},
      {"xl/a.xml", "/", "Package: empty relationship path segment"},
      {"xl/a.xml", "a//b", "Package: empty relationship path segment"},
      {"xl/a.xml", "a/", "Package: empty relationship path segment"},
      {"xl/a.xml", "..", "Unsupported: non-canonical/unsupported part name "},
      {"xl/a.xml", "a b.xml", "Unsupported: non-canonical/unsupported part name xl/a b.xml"},
      {"xl/a.xml", "a./b.xml", "Package: empty, dot, or trailing-dot part-name segment"},
  };
  // The last three refusals come after resolution, from the part-name check. ".." leaves the empty
  // name, "a b.xml" holds a space, and "a./b.xml" has a trailing-dot segment.
  for (const auto& c : cases) {
    auto r = resolve_relationship_target(c.source, c.target);
    EXPECT_EQ(r ? "ok: " + *r : outcome(r), c.result) << c.source << " -> " << c.target;
  }
}

// Relationship types and content types are tested through the same check. The vbaProject content
// type is not among those it matches.
TEST(Relationships, SignatureOrMacroTypes) {
  EXPECT_TRUE(is_signature_or_macro_type("http://x/MacroSheet"));
  EXPECT_TRUE(is_signature_or_macro_type("application/vnd.ms-excel.addin.macroEnabled.main+xml"));
  EXPECT_TRUE(is_signature_or_macro_type(
      "http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/origin"));
  EXPECT_FALSE(is_signature_or_macro_type("application/vnd.ms-office.vbaProject"));
}

// Keys are lower-cased member names and values are the names as stored, so lower-cased targets
// such as "XL/Styles.XML" find xl/styles.xml and "worksheets/SHEET1.xml" finds Sheet1.xml. "xl/"
// is a folder entry. The content types part and the .rels parts are members, yet a relationship
// may not target them.
const MemberNames kMembers = {
    {"[content_types].xml", "[Content_Types].xml"},
    {"_rels/.rels", "_rels/.rels"},
    {"xl/", "xl/"},
    {"xl/workbook.xml", "xl/workbook.xml"},
    {"xl/_rels/workbook.xml.rels", "xl/_rels/workbook.xml.rels"},
    {"xl/worksheets/sheet1.xml", "xl/worksheets/Sheet1.xml"},
    {"xl/styles.xml", "xl/styles.xml"},
};

// The default limit of 200000 is far above any case here. The count starts at zero on each call,
// so no case feeds the next one's total.
std::string parse_one(std::string_view name, const std::string& xml, uint64_t max_relationships = 200000) {
  TestRun run;
  PackageLimits limits;
  limits.max_relationships = max_relationships;
  uint64_t count = 0;
  return outcome(parse_relationships(name, xml, kMembers, limits, run.ctx, count));
}

// A target that names no member is kept as absent, unless the workbook needs it: the
// workbook part, a sheet or the styles.
TEST(Relationships, AbsentTargetsAreKeptUnlessTheWorkbookNeedsThem) {
  // Only the transitional officeDocument, worksheet, chartsheet, dialogsheet and styles types make
  // a missing target fatal. The plural "worksheets" and the strict-namespace worksheet type do
  // not.
  const std::string ns = test::kDocRelsNs;
  struct Case {
    std::string type;
    bool needed;
  };
  const Case cases[] = {
      {test::kOfficeDocumentType, true},
      {ns + "/worksheet", true},
      {ns + "/chartsheet", true},
      {ns + "/dialogsheet", true},
      {ns + "/styles", true},
      {ns + "/drawing", false},
      {ns + "/sharedStrings", false},
      {ns + "/theme", false},
      {ns + "/calcChain", false},
      {ns + "/externalLink", false},
      {ns + "/pivotCacheDefinition", false},
      {ns + "/table", false},
      {ns + "/worksheets", false},
      {"http://purl.oclc.org/ooxml/officeDocument/relationships/worksheet", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(needs_its_target(c.type), c.needed);
    // Both relationships resolve against xl/workbook.xml. 'a' becomes xl/theme/theme9.xml, which
    // kMembers lacks, and 'b' becomes xl/styles.xml, which it holds, so one parse shows an absent
    // target beside a present one.
    const std::string xml = relationships_xml(
        {"Id='a' Type='" + c.type + "' Target='theme/theme9.xml'", "Id='b' Type='" + c.type + "' Target='styles.xml'"});
    TestRun run;
    uint64_t count = 0;
    auto part = parse_relationships("xl/_rels/workbook.xml.rels", xml, kMembers, PackageLimits{}, run.ctx, count);
    if (c.needed) {
      // For a needed type, the whole part fails, and the error names the resolved absent target.
      EXPECT_EQ(outcome(part), "Package: invalid/missing relationship target xl/theme/theme9.xml");
      continue;
    }
    ASSERT_TRUE(part) << outcome(part);
    // An absent target keeps its resolved name but stops naming a part, so later code can tell it
    // from 'b'.
    const Relationship& absent = part->relationships.at("a");
    EXPECT_EQ(absent.target, "xl/theme/theme9.xml");
    EXPECT_TRUE(absent.absent);
    EXPECT_FALSE(absent.names_part());
    EXPECT_FALSE(part->relationships.at("b").absent);
    EXPECT_TRUE(part->relationships.at("b").names_part());
  }
}

// The cases show the order of the checks. The source part must exist, as sheet2 does not. The
// namespace is checked before the root name, and the root holds only Relationship children with no
// elements nested in them, though text and comments may appear. Type is required, and macro types
// are refused. TargetMode is exactly "External" or "Internal". An external target is not resolved.
// A missing internal target is kept, but a target naming a .rels part or the content types part is
// refused, present or not. Ids must be unique. A malformed document is reported as a metadata XML
// error.
TEST(Relationships, ParseRefusals) {
  // ws quotes its attribute with double quotes and link with single quotes, so both quote styles
  // pass through the parser.
  const std::string ws = std::string("Type=\"") + test::kWorksheetType + "\"";
  const std::string link = std::string("Type='") + kLinkType + "'";
  struct Case {
    std::string name;
    std::string xml;
    std::string result;
  };
  const Case cases[] = {
      {"xl/_rels/workbook.xml.rels", relationships_xml({"Id='r1' " + ws + " Target='worksheets/Sheet1.xml'"}), "ok"},
      {"xl/worksheets/_rels/sheet2.xml.rels", relationships_xml({}), "Package: relationship source is absent"},
      {"_rels/.rels", "<Relationships/>", "Package: relationship namespace"},
      {"_rels/.rels", std::string("<Rels xmlns='") + test::kPackageRelsNs + "'/>", "Package: relationship root"},
      {"_rels/.rels", std::string("<Relationships xmlns='") + test::kPackageRelsNs + "'><R/></Relationships>",
       "Package: invalid relationship element"},
      {"_rels/.rels",
       std::string("<Relationships xmlns='") + test::kPackageRelsNs +
           "'><Relationship Id='a' Type='t' Target='xl/styles.xml'><Relationship/></Relationship></Relationships>",
       "Package: invalid relationship element"},
      {"_rels/.rels",
       std::string("<Relationships xmlns='") + test::kPackageRelsNs +
           "'><Relationship Id='a' Type='t' Target='xl/styles.xml'> text <!-- c --></Relationship></Relationships>",
       "ok"},
      {"_rels/.rels", relationships_xml({"Id='a' Target='xl/styles.xml'"}), "Package: missing Type attribute"},
      {"_rels/.rels", relationships_xml({"Id='a' Type='http://x/macroSheet' Target='xl/styles.xml'"}),
       "Unsupported: signature or macro relationship"},
      {"_rels/.rels", relationships_xml({"Id='a' Type='t' Target='xl/styles.xml' TargetMode='external'"}),
       "Package: relationship TargetMode"},
      {"_rels/.rels", relationships_xml({"Id='a' Type='t'"}), "Package: missing Target attribute"},
      {"_rels/.rels", relationships_xml({"Id='a' Type='t' TargetMode='External'"}),
       "Package: missing Target attribute"},
      {"_rels/.rels", relationships_xml({"Id='a' Type='t' Target='http://x/%20#y' TargetMode='External'"}), "ok"},
      {"_rels/.rels", relationships_xml({"Id='a' Type='t' Target='xl/missing.xml'"}), "ok"},
      {"_rels/.rels", relationships_xml({"Id='a' Type='t' Target='xl/_rels/missing.xml.rels'"}),
       "Package: invalid/missing relationship target xl/_rels/missing.xml.rels"},
      {"_rels/.rels", relationships_xml({"Id='a' Type='t' Target='[Content_Types].xml'"}),
       "Package: invalid/missing relationship target [content_types].xml"},
      {"_rels/.rels", relationships_xml({"Id='a' Type='t' Target='xl/_rels/workbook.xml.rels'"}),
       "Package: invalid/missing relationship target xl/_rels/workbook.xml.rels"},
      {"_rels/.rels", relationships_xml({"Id='a' Type='t' Target='XL/Styles.XML'"}), "ok"},
      {"_rels/.rels", relationships_xml({"Id='a' Type='t' Target='xl/a%20b.xml'"}),
       "Unsupported: internal relationship URI outside supported subset"},
      // A hyperlink to a place in the workbook names no part; every other fragment,
      // and a hyperlink target that only holds one, stays outside the subset.
      {"_rels/.rels", relationships_xml({"Id='a' " + link + " Target='#Home!A1'"}), "ok"},
      {"_rels/.rels", relationships_xml({"Id='a' " + link + " Target=\"#'Sheet 2'!C148\" TargetMode='Internal'"}),
       "ok"},
      {"_rels/.rels", relationships_xml({"Id='a' " + link + " Target='#'"}), "ok"},
      {"_rels/.rels", relationships_xml({"Id='a' Type='t' Target='#Home!A1'"}),
       "Unsupported: internal relationship URI outside supported subset"},
      {"_rels/.rels", relationships_xml({"Id='a' " + link + " Target='xl/styles.xml#A1'"}),
       "Unsupported: internal relationship URI outside supported subset"},
      {"_rels/.rels", relationships_xml({"Id='a' " + link + " Target='/#Home!A1'"}),
       "Unsupported: internal relationship URI outside supported subset"},
      {"_rels/.rels",
       relationships_xml({"Id='a' Type='http://purl.oclc.org/ooxml/officeDocument/relationships/hyperlink' "
                          "Target='#Home!A1'"}),
       "Unsupported: internal relationship URI outside supported subset"},
      {"_rels/.rels", relationships_xml({"Id='a' " + link + " Target='xl/styles.xml'"}), "ok"},
      {"_rels/.rels", relationships_xml({"Id='a' " + link + " Target='xl/gone.xml'"}), "ok"},
      {"_rels/.rels", relationships_xml({"Type='t' Target='xl/styles.xml'"}), "Package: missing Id attribute"},
      {"_rels/.rels",
       relationships_xml({"Id='a' Type='t' Target='xl/styles.xml'", "Id='a' Type='t' Target='xl/workbook.xml'"}),
       "Package: duplicate relationship ID"},
      // Namespaced attributes do not count and others are ignored.
      {"_rels/.rels",
       std::string("<Relationships xmlns='") + test::kPackageRelsNs +
           "' xmlns:x='urn:x'><Relationship x:Id='a' Type='t' Target='xl/styles.xml'/></Relationships>",
       "Package: missing Id attribute"},
      {"_rels/.rels", relationships_xml({"Id='a' Type='t' Target='xl/styles.xml' Extra='1'"}), "ok"},
      {"_rels/.rels", "<Relationships", "Package: metadata XML: input ends inside a tag"},
  };
  // parse_one gives every case its own TestRun and count.
  for (const auto& c : cases) EXPECT_EQ(parse_one(c.name, c.xml), c.result) << c.xml;
}

// Relationships are keyed by Id, so listing rId2 first does not matter. An internal target is
// resolved and lower-cased. An external target and a hyperlink place are kept as written. Only the
// internal, present target names a part. Every parsed relationship adds one to count, three in
// all.
TEST(Relationships, ParsedFields) {
  TestRun run;
  uint64_t count = 0;
  std::string xml = relationships_xml({"Id='rId2' Type='t2' Target='http://e/x' TargetMode='External'",
                                       "Id='rId1' Type='t1' Target='worksheets/SHEET1.xml' TargetMode='Internal'",
                                       std::string("Id='rId3' Type='") + kLinkType + "' Target=\"#'Sheet 2'!C148\""});
  auto part = parse_relationships("xl/_rels/workbook.xml.rels", xml, kMembers, PackageLimits{}, run.ctx, count);
  ASSERT_TRUE(part) << outcome(part);
  EXPECT_EQ(part->source_part, "xl/workbook.xml");
  ASSERT_EQ(part->relationships.size(), 3u);
  const Relationship& internal = part->relationships.at("rId1");
  EXPECT_EQ(internal.type, "t1");
  EXPECT_EQ(internal.target, "xl/worksheets/sheet1.xml");
  EXPECT_FALSE(internal.external);
  EXPECT_FALSE(internal.place);
  EXPECT_TRUE(internal.names_part());
  const Relationship& external = part->relationships.at("rId2");
  EXPECT_EQ(external.target, "http://e/x");
  EXPECT_TRUE(external.external);
  EXPECT_FALSE(external.names_part());
  // A place in the workbook keeps its target as written, letter case included.
  const Relationship& place = part->relationships.at("rId3");
  EXPECT_EQ(place.target, "#'Sheet 2'!C148");
  EXPECT_FALSE(place.external);
  EXPECT_TRUE(place.place);
  EXPECT_FALSE(place.names_part());
  EXPECT_EQ(count, 3u);
}

// The limit of 3 covers the sum over parts. The first part raises count to 2, and the second
// pushes it past 3 and fails. count then reads 4, so the failing call had still added both of its
// relationships.
TEST(Relationships, CountIsSharedAcrossParts) {
  TestRun run;
  PackageLimits limits;
  limits.max_relationships = 3;
  uint64_t count = 0;
  std::string two =
      relationships_xml({"Id='a' Type='t' Target='/xl/styles.xml'", "Id='b' Type='t' Target='/xl/styles.xml'"});
  EXPECT_EQ(outcome(parse_relationships("_rels/.rels", two, kMembers, limits, run.ctx, count)), "ok");
  EXPECT_EQ(outcome(parse_relationships("xl/_rels/workbook.xml.rels", two, kMembers, limits, run.ctx, count)),
            "ResourceLimit: relationship count");
  EXPECT_EQ(count, 4u);
  // The same ids in another part are fine.
  uint64_t fresh = 0;
  // Ids are checked for duplicates only within a part. With a fresh counter the same two
  // relationships parse again.
  EXPECT_EQ(outcome(parse_relationships("xl/_rels/workbook.xml.rels", two, kMembers, limits, run.ctx, fresh)), "ok");
}

}  // namespace
}  // namespace corvane
