/*
 * Tests how the package's content-type declarations and relationship parts are checked and turned
 * into package metadata, plus the two lookup helpers `content_type_of` and
 * `find_content_types_member`. A `Package` fixture keeps archive members keyed by lowercased name,
 * the retained parts, and the entry lines for the content types, the root relationships and the
 * workbook relationships. `build()` renders those lines into parts, and `parse()` then calls
 * `parse_content_types`. Each refusal case changes one thing in a fresh `Package` and compares the
 * outcome text, either "ok" or the message, so the list also fixes which check answers first.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/text.h"
#include "package/content_types.h"
#include "support/metadata_fixtures.h"

namespace corvane {
namespace {

using test::content_types_xml;
using test::outcome;
using test::relationships_xml;
using test::TestRun;

const std::string kRelsDefault =
    std::string("<Default Extension='rels' ContentType='") + test::kRelsContentType + "'/>";
const std::string kXmlDefault = "<Default Extension='xml' ContentType='application/xml'/>";
const std::string kWorkbookOverride =
    std::string("<Override PartName='/xl/workbook.xml' ContentType='") + test::kWorkbookContentType + "'/>";
const std::string kSheetOverride =
    std::string("<Override PartName='/xl/worksheets/sheet1.xml' ContentType='") + test::kWorksheetContentType + "'/>";
const std::string kOfficeDocument =
    std::string("Id='rId1' Type='") + test::kOfficeDocumentType + "' Target='xl/workbook.xml'";

// A small valid package: content types, root and workbook relationships, one sheet.
struct Package {
  // Lowercased member name mapped to the spelling stored in the archive, so lookups ignore case
  // while messages can still show the stored name.
  MemberNames members;
  // Part texts keyed by lowercased name; `build()` fills them from the line vectors below.
  RetainedParts parts;
  // Cases overwrite `types[0]` (the rels default) and `types[2]` (the workbook override) by index,
  // so this order must stay.
  std::vector<std::string> types = {kRelsDefault, kXmlDefault, kWorkbookOverride, kSheetOverride};
  std::vector<std::string> root = {kOfficeDocument};
  std::vector<std::string> workbook = {std::string("Id='rId1' Type='") + test::kWorksheetType +
                                       "' Target='worksheets/sheet1.xml'"};

  // Six members, including the directory entry "xl/"; every one of them has a content type through
  // the defaults or overrides above.
  Package() {
    for (const char* name : {"[Content_Types].xml", "_rels/.rels", "xl/", "xl/workbook.xml",
                             "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml"})
      add(name);
  }
  // The key is lowercased and the value keeps its case: "xl/media/Image1.png" is stored under
  // "xl/media/image1.png".
  void add(const std::string& stored) { members[ascii_lower(stored)] = stored; }
  // Dropping the member as well as the part keeps `build()` from writing the relationship part
  // back.
  void remove(const std::string& stored) {
    members.erase(ascii_lower(stored));
    parts.erase(ascii_lower(stored));
  }
  // Runs after a case's changes, so edited vectors reach the parts; relationship parts are written
  // only while their member is still listed.
  void build() {
    parts["[content_types].xml"] = content_types_xml(types);
    if (members.contains("_rels/.rels")) parts["_rels/.rels"] = relationships_xml(root);
    if (members.contains("xl/_rels/workbook.xml.rels"))
      parts["xl/_rels/workbook.xml.rels"] = relationships_xml(workbook);
  }
};

// Each call builds the parts, then parses with default limits and a fresh run context.
Result<PackageMetadata> parse(Package& p) {
  p.build();
  TestRun run;
  return parse_content_types(p.members, p.parts, PackageLimits{}, run.ctx);
}

TEST(ContentTypes, ValidPackageGivesItsMetadata) {
  Package p;
  auto m = parse(p);
  ASSERT_TRUE(m) << outcome(m);
  EXPECT_EQ(m->workbook_part, "xl/workbook.xml");
  EXPECT_EQ(m->content_types.defaults.at("rels"), test::kRelsContentType);
  EXPECT_EQ(m->content_types.overrides.at("xl/worksheets/sheet1.xml"), test::kWorksheetContentType);
  ASSERT_EQ(m->workbook_relationships.size(), 1u);
  // The target "worksheets/sheet1.xml" resolves against the workbook's folder xl/, giving
  // "xl/worksheets/sheet1.xml".
  EXPECT_EQ(m->workbook_relationships.at("rId1").target, "xl/worksheets/sheet1.xml");
}

TEST(ContentTypes, RefusalsInTheirOrder) {
  const std::string ws = test::kWorksheetContentType;
  struct Case {
    std::string what;
    std::function<void(Package&)> change;
    std::string result;
  };
  // Each case adds or replaces a single entry, so the expected text names the one check that entry
  // trips.
  const std::vector<Case> cases = {
      {"content types in another namespace",
       [](Package& p) { p.types.push_back("<x:Default xmlns:x='urn:x' Extension='a' ContentType='a/b'/>"); },
       "Package: content-type namespace"},
      {"nested entry",
       [](Package& p) { p.types.push_back("<Default Extension='a' ContentType='a/b'><Default/></Default>"); },
       "Package: nested content-type entry"},
      {"unknown element without ContentType", [](Package& p) { p.types.push_back("<Other/>"); },
       "Package: missing ContentType attribute"},
      {"content type without slash", [](Package& p) { p.types.push_back("<Default Extension='a' ContentType='a'/>"); },
       "Package: invalid content type"},
      {"macro sheet content type",
       [](Package& p) { p.types.push_back("<Default Extension='a' ContentType='application/x-MacroSheet+xml'/>"); },
       "Unsupported: signed or macro-bearing package"},
      {"digital signature content type",
       [](Package& p) {
         // A signature-origin type is refused with the same message as the macro-sheet type above.
         p.types.push_back(
             "<Default Extension='a' ContentType='application/vnd.openxmlformats-package.digital-signature-origin'/>");
       },
       "Unsupported: signed or macro-bearing package"},
      {"vba project passes",
       [](Package& p) {
         // Unlike the macro-sheet type, a vbaProject content type does not refuse the package.
         p.types.push_back("<Default Extension='bin' ContentType='application/vnd.ms-office.vbaProject'/>");
       },
       "ok"},
      {"default without extension", [](Package& p) { p.types.push_back("<Default ContentType='a/b'/>"); },
       "Package: missing Extension attribute"},
      {"extension with a dot", [](Package& p) { p.types.push_back("<Default Extension='tar.gz' ContentType='a/b'/>"); },
       "Package: invalid default extension"},
      {"empty extension passes", [](Package& p) { p.types.push_back("<Default Extension='' ContentType='a/b'/>"); },
       "ok"},
      {"XML and xml", [](Package& p) { p.types.push_back("<Default Extension='XML' ContentType='a/b'/>"); },
       "Package: duplicate content-type declaration"},
      {"override without part name", [](Package& p) { p.types.push_back("<Override ContentType='a/b'/>"); },
       "Package: missing PartName attribute"},
      {"override without slash",
       [](Package& p) { p.types.push_back("<Override PartName='xl/workbook.xml' ContentType='a/b'/>"); },
       "Package: override must use absolute part name"},
      {"override with empty name", [](Package& p) { p.types.push_back("<Override PartName='' ContentType='a/b'/>"); },
       "Package: override must use absolute part name"},
      {"override breaking the part-name rules",
       [](Package& p) { p.types.push_back("<Override PartName='/xl/a b.xml' ContentType='a/b'/>"); },
       "Unsupported: non-canonical/unsupported part name xl/a b.xml"},
      {"overrides differing in case",
       [](Package& p) { p.types.push_back("<Override PartName='/XL/Workbook.xml' ContentType='a/b'/>"); },
       "Package: duplicate content-type declaration"},
      {"unknown declaration", [](Package& p) { p.types.push_back("<Other ContentType='a/b'/>"); },
       "Package: unknown content-type declaration"},
      // An Override naming no member is inert, as openxlsx writes one for every theme.
      {"override for an absent part",
       [](Package& p) { p.types.push_back("<Override PartName='/xl/theme/Theme9.xml' ContentType='a/b'/>"); }, "ok"},
      {"member without content type", [](Package& p) { p.add("xl/media/Image1.png"); },
       "Package: no content type for xl/media/Image1.png"},
      {"member in a bracketed folder", [](Package& p) { p.add("[trash]/0001.dat"); }, "ok"},
      {"member without dot and default of its whole name",
       [](Package& p) {
         // A member with no dot is matched on its whole name, compared without case, so "README"
         // finds the "readme" default.
         p.add("README");
         p.types.push_back("<Default Extension='readme' ContentType='text/plain'/>");
       },
       "ok"},
      {"member without dot and no default", [](Package& p) { p.add("README"); }, "Package: no content type for README"},
      {"signature folder", [](Package& p) { p.add("_xmlsignatures/sig1.xml"); },
       "Unsupported: digitally signed package"},
      {"relationships part with another content type",
       [](Package& p) { p.types[0] = "<Default Extension='rels' ContentType='application/xml'/>"; },
       "Package: relationship content type mismatch"},
      {"relationships error passes through",
       [](Package& p) { p.root.push_back("Id='rId2' Type='t' Target='[Content_Types].xml'"); },
       "Package: invalid/missing relationship target [content_types].xml"},
      {"relationship to an absent part nothing needs",
       [](Package& p) { p.root.push_back("Id='rId2' Type='t' Target='missing.xml'"); }, "ok"},
      {"workbook relationship to an absent part",
       [](Package& p) {
         // The workbook is a needed target, so its absence is refused, while the unneeded
         // "missing.xml" in the case above passes.
         p.root = {std::string("Id='rId1' Type='") + test::kOfficeDocumentType + "' Target='xl/gone.xml'"};
       },
       "Package: invalid/missing relationship target xl/gone.xml"},
      {"sheet relationship to an absent part",
       [](Package& p) {
         // "worksheets/sheet2.xml" resolves against xl/, so the message names
         // "xl/worksheets/sheet2.xml".
         p.workbook.push_back(std::string("Id='rId2' Type='") + test::kWorksheetType +
                              "' Target='worksheets/sheet2.xml'");
       },
       "Package: invalid/missing relationship target xl/worksheets/sheet2.xml"},
      // LibreOffice's custom XML relationship: ".." above the root stays at the root.
      {"custom XML relationship above the root",
       [](Package& p) {
         // From the root relationships, ".." cannot climb higher, so the target becomes
         // "customXml/item1.xml", which is a member.
         p.add("customXml/item1.xml");
         p.root.push_back("Id='rId2' Type='t' Target='../customXml/item1.xml'");
       },
       "ok"},
      {"no root relationships", [](Package& p) { p.remove("_rels/.rels"); }, "Package: missing root relationships"},
      {"two workbook relationships",
       [](Package& p) {
         // A second officeDocument relationship is refused even though it names the same workbook.
         p.root.push_back(std::string("Id='rId2' Type='") + test::kOfficeDocumentType + "' Target='xl/workbook.xml'");
       },
       "Unsupported: expected one internal Transitional workbook relationship"},
      {"only a Strict workbook relationship",
       [](Package& p) {
         // Only the Transitional relationship type counts, so a package with just the Strict type
         // has no workbook relationship.
         p.root = {
             "Id='rId1' Type='http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument' "
             "Target='xl/workbook.xml'"};
       },
       "Unsupported: expected one internal Transitional workbook relationship"},
      {"external workbook relationship",
       [](Package& p) {
         // An External target mode disqualifies the only workbook relationship.
         p.root = {std::string("Id='rId1' Type='") + test::kOfficeDocumentType +
                   "' Target='xl/workbook.xml' TargetMode='External'"};
       },
       "Unsupported: expected one internal Transitional workbook relationship"},
      {"workbook content type in other letter case",
       [](Package& p) {
         // Only "Sheet" changes case here, and it is refused, so the workbook content type is
         // compared case-sensitively.
         p.types[2] =
             "<Override PartName='/xl/workbook.xml' "
             "ContentType='application/vnd.openxmlformats-officedocument.spreadsheetml.Sheet.main+xml'/>";
       },
       "Unsupported: not a workbook, macro-enabled workbook or template content type"},
      {"macro-enabled template passes",
       [](Package& p) {
         // The macro-enabled template main type is one of the accepted workbook types.
         p.types[2] =
             "<Override PartName='/xl/workbook.xml' "
             "ContentType='application/vnd.ms-excel.template.macroEnabled.main+xml'/>";
       },
       "ok"},
      {"no workbook relationships", [](Package& p) { p.remove("xl/_rels/workbook.xml.rels"); },
       "Package: missing workbook relationships"},
  };
  // A fresh `Package` per case keeps the changes from piling up.
  for (const auto& c : cases) {
    Package p;
    c.change(p);
    EXPECT_EQ(outcome(parse(p)), c.result) << c.what;
  }

  // `parse()` would write the content-types part again, so this builds once, erases the part while
  // its member stays, and calls the parser directly.
  Package missing;
  missing.build();
  missing.parts.erase("[content_types].xml");
  TestRun run;
  EXPECT_EQ(outcome(parse_content_types(missing.members, missing.parts, PackageLimits{}, run.ctx)),
            "Package: missing [Content_Types].xml");
  // The namespace is right but the root element's name is not, which gives the root refusal rather
  // than the namespace one.
  Package root;
  root.build();
  root.parts["[content_types].xml"] = std::string("<Typez xmlns='") + test::kContentTypesNs + "'/>";
  EXPECT_EQ(outcome(parse_content_types(root.members, root.parts, PackageLimits{}, run.ctx)),
            "Package: content-type root");
}

// Overrides are looked up case-insensitively first. Otherwise the default is chosen by the text
// after the last dot, so "a.tar.gz" gives "gz". A dotless "README" uses its whole name, while
// "x/readme" finds nothing, because its whole name includes the folder.
TEST(ContentTypes, ContentTypeOfPrefersOverridesThenTheLastExtension) {
  ContentTypes t;
  t.defaults = {{"xml", "application/xml"}, {"gz", "application/gzip"}, {"readme", "text/plain"}};
  t.overrides = {{"xl/workbook.xml", "Main+XML"}};
  struct Case {
    std::string name;
    std::optional<std::string> type;
  };
  const Case cases[] = {
      {"xl/workbook.xml", "Main+XML"},  {"XL/Workbook.XML", "Main+XML"}, {"xl/other.XML", "application/xml"},
      {"a.tar.gz", "application/gzip"}, {"README", "text/plain"},        {"a.png", std::nullopt},
      {"x/readme", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = content_type_of(t, c.name);
    // The found value is turned into an owned optional string so it can be compared with the
    // expected optional, including `nullopt`.
    EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.type) << c.name;
  }
}

TEST(ContentTypes, FindContentTypesMember) {
  // The map is keyed by the lowercased name, and the stored spelling "[content_types].XML" is what
  // comes back.
  MemberNames names = {{"[content_types].xml", "[content_types].XML"}};
  EXPECT_EQ(find_content_types_member(names), "[content_types].XML");
  // An empty member map gives an empty (false) result.
  EXPECT_FALSE(find_content_types_member({}));
}

}  // namespace
}  // namespace corvane
