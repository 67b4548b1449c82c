// The reduction stages inside whole runs of the engine: what no selection leaves alone,
// a plan error of a reduction nobody selected, one worksheet planned by two reductions,
// an element removal, the streamed checks against candidates that do not follow the plan,
// and a source changed on disk while its streamed members are written or checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/checks.h"
#include "engine/crediting.h"
#include "engine/planning.h"
#include "package/inspect.h"
#include "support/engine_support.h"
#include "support/metadata_fixtures.h"
#include "support/reduction_workbooks.h"
#include "support/temp_dir.h"
#include "support/zip_check.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::Bench;
using test::PackageParts;
using test::ReductionWorkbook;
using test::text_of;

constexpr char kSheet[] = "xl/worksheets/sheet1.xml";
constexpr char kLink[] = "xl/externalLinks/externalLink1.xml";

// The members of a published copy, in order, with their decompressed bytes.
std::vector<std::pair<std::string, std::string>> members_of(const fs::path& copy) {
  return test::archive_members(test::read_file(copy));
}

// A file holding `bytes` and the inspection of it.
struct Inspected {
  test::TempDir dir;
  fs::path path = dir / "book.xlsx";
  File file;
  test::TestRun wb;
  std::optional<InspectedFile> inspected;
  InspectedPackage package;

  explicit Inspected(const std::string& bytes, const ReductionSet& selection = {}) {
    test::write_file(path, bytes);
    file = std::move(*File::open_read(path));
    wb.options.reductions = selection;
    auto read = inspect_source_file(file, PackageLimits{}, wb.ctx);
    EXPECT_TRUE(read) << read.error().display();
    if (read) {
      package = read->package;
      inspected.emplace(std::move(*read));
    }
  }

  // The plan of the workbook, with the run's limits (which a test may have changed).
  Result<WorkbookPlan> plan() { return plan_workbook(*inspected, wb.options.limits, wb.ctx); }

  // The streamed checks of `plan` against the candidate in `candidate`.
  Status check_streamed(const File& candidate, const WorkbookPlan& plan) {
    TRY_ASSIGN(ZipArchive written, ZipArchive::open(candidate));
    return check_streamed_members(inspected->archive, written, package.parts, plan, wb.options.limits, wb.ctx);
  }
};

// A candidate file holding `bytes`.
struct CandidateFile {
  test::TempDir dir;
  File file;
  explicit CandidateFile(const std::string& bytes) {
    test::write_file(dir / "candidate.xlsx", bytes);
    file = std::move(*File::open_read(dir / "candidate.xlsx"));
  }
};

// With nothing selected every reduction is still planned, but nothing is scanned, edited
// or credited, and every member is copied as it was. A worksheet that does not read as
// XML shows that no scan ran: it fails the workbook only when a reduction needs the scan.
TEST(ReductionStages, NoSelectionScansNothingEditsNothingAndCopiesEveryMember) {
  std::vector<std::pair<std::string, PackageParts>> books;
  for (ReductionWorkbook& w : test::reduction_workbooks()) books.emplace_back(w.file_name, std::move(w.source));
  PackageParts broken = test::reduction_workbook(ReductionId::EmptyStrings).source;
  broken[kSheet] = broken[kSheet].substr(0, broken[kSheet].find("</row>"));
  books.emplace_back("broken-sheet.xlsx", broken);

  for (const auto& [name, parts] : books) {
    SCOPED_TRACE(name);
    test::ZipBuilder zip = parts.zip();
    zip.level = 1;  // so that the copy comes out smaller
    const std::string bytes = zip.build();

    Inspected source(bytes);
    auto stages = source.plan();
    ASSERT_TRUE(stages) << stages.error().display();
    EXPECT_TRUE(stages->scans.empty());
    EXPECT_TRUE(stages->edits.removed.empty());
    EXPECT_TRUE(stages->edits.rewritten.empty());
    EXPECT_TRUE(stages->edits.worksheet_plans.empty());
    EXPECT_TRUE(stages->edits.element_removals.empty());
    EXPECT_TRUE(stages->touched_parts.empty());

    Bench b;
    b.options.min_saving_fraction = 0;
    const WorkbookResult r = b.run(b.source(bytes, name));
    ASSERT_TRUE(r.outcome.shrunk()) << text_of(r.outcome);
    EXPECT_TRUE(r.savings.empty());
    EXPECT_EQ(members_of(b.out / name), parts.parts);
  }

  Bench b;
  b.options.reductions = {ReductionId::EmptyStrings};
  const WorkbookResult r = b.run(b.source(broken.build()));
  EXPECT_EQ(text_of(r.outcome),
            "invalid package: worksheet XML in xl/worksheets/sheet1.xml: the part ends inside a row");
  EXPECT_TRUE(fs::is_empty(b.out));
}

// The same workbook as a macro-enabled one: the shapes reduction declines before it reads
// a drawing.
PackageParts with_macro_project(PackageParts parts) {
  parts.replace(test::kContentTypesPart, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
                "application/vnd.ms-excel.sheet.macroEnabled.main+xml");
  parts["xl/vbaProject.bin"] = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(500, '\0');
  test::add_override(parts, "xl/vbaProject.bin", "application/vnd.ms-office.vbaProject");
  test::add_relationship(parts, test::kWorkbookRelsPart, "rId9",
                         "http://schemas.microsoft.com/office/2006/relationships/vbaProject", "vbaProject.bin");
  return parts;
}

TEST(ReductionStages, ADrawingTheShapesReaderRefusesFailsTheWorkbookWhateverIsSelected) {
  PackageParts parts = test::reduction_workbook(ReductionId::Shapes).source;
  const std::string drawing = "xl/drawings/drawing1.xml";
  parts[drawing] =
      parts[drawing].substr(0, parts[drawing].find("<xdr:twoCellAnchor>")) + "<!-- never closed </xdr:wsDr>";
  const PackageParts macros = with_macro_project(parts);

  struct Case {
    const char* label;
    const PackageParts& parts;
    const char* name;
    ReductionSet selection;
    std::string outcome;
  };
  const std::string refused = "invalid package: unterminated XML comment";
  const std::vector<Case> cases = {
      {"nothing selected", parts, "book.xlsx", {}, refused},
      {"another reduction selected", parts, "book.xlsx", {ReductionId::CalcChain}, refused},
      {"shapes selected", parts, "book.xlsx", {ReductionId::Shapes}, refused},
      {"a macro project, nothing selected", macros, "book.xlsm", {}, "shrunk"},
      {"a macro project, shapes selected", macros, "book.xlsm", {ReductionId::Shapes}, "shrunk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::ZipBuilder zip = c.parts.zip();
    zip.level = 1;
    Bench b;
    b.options.min_saving_fraction = 0;
    b.options.reductions = c.selection;
    const WorkbookResult r = b.run(b.source(zip.build(), c.name));
    if (c.outcome == "shrunk") {
      ASSERT_TRUE(r.outcome.shrunk()) << text_of(r.outcome);
      EXPECT_EQ(members_of(b.out / c.name), c.parts.parts);
    } else {
      EXPECT_EQ(text_of(r.outcome), c.outcome);
      EXPECT_TRUE(fs::is_empty(b.out));
    }
  }
}

// Excel links a shape to a place in the workbook through a hyperlink relationship of the
// drawing whose target is only a fragment. Such a workbook is read, and nothing takes
// the fragment for a part: the removal of the calculation chain walks every
// relationships part, the shapes reduction reads the drawing's, and the candidate is
// inspected again; the drawing's relationships part comes out as it went in.
// An ActiveX control as Excel saves it: the sheet's control (inside its mc:AlternateContent)
// names shape 1025, the legacy drawing holds _x0000_s1025, and the drawing holds the hidden
// placeholder with its compatExt, wrapped for applications that know the 2010 drawing
// extensions. The shapes reduction leaves that drawing as it was, the empty shape beside
// the placeholder too: the sheet names its controls' shapes by id, and any might be one.
TEST(ReductionStages, TheShapesOfASheetWithAControlStay) {
  PackageParts source = test::reduction_workbook(ReductionId::Shapes).source;
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  const std::string mc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
  const std::string xdr_ns = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
  const std::string from_to =
      "<xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></"
      "xdr:from>"
      "<xdr:to><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>3</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>";
  const std::string control_anchor =
      "<anchor moveWithCells=\"1\"><from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>"
      "<xdr:rowOff>0</xdr:rowOff></from><to><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>3</xdr:row>"
      "<xdr:rowOff>0</xdr:rowOff></to></anchor>";
  source.replace("xl/worksheets/sheet1.xml", "<drawing r:id=\"rId1\"/>",
                 "<drawing r:id=\"rId1\"/><legacyDrawing r:id=\"rId2\"/><mc:AlternateContent xmlns:mc=\"" + mc +
                     "\"><mc:Choice Requires=\"x14\"><controls><mc:AlternateContent xmlns:mc=\"" + mc +
                     "\"><mc:Choice Requires=\"x14\"><control shapeId=\"1025\" r:id=\"rId3\" name=\"CommandButton1\">"
                     "<controlPr defaultSize=\"0\" autoLine=\"0\" xmlns:xdr=\"" +
                     xdr_ns + "\">" + control_anchor +
                     "</controlPr></control></mc:Choice><mc:Fallback><control shapeId=\"1025\" r:id=\"rId3\" "
                     "name=\"CommandButton1\"/></mc:Fallback></mc:AlternateContent></controls></mc:Choice>"
                     "</mc:AlternateContent>");
  const std::string sheet_rels = "xl/worksheets/_rels/sheet1.xml.rels";
  test::add_relationship(source, sheet_rels, "rId2", rel + "vmlDrawing", "../drawings/vmlDrawing1.vml");
  test::add_relationship(source, sheet_rels, "rId3", rel + "control", "../activeX/activeX1.xml");
  source["xl/drawings/vmlDrawing1.vml"] =
      "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
      "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><v:shape id=\"_x0000_s1025\" type=\"#_x0000_t201\" "
      "style=\"position:absolute;width:100pt;height:30pt\" o:insetmode=\"auto\"><x:ClientData ObjectType=\"Pict\">"
      "<x:CF>Pict</x:CF><x:AutoPict/></x:ClientData></v:shape></xml>";
  test::add_override(source, "xl/drawings/vmlDrawing1.vml", "application/vnd.openxmlformats-officedocument.vmlDrawing");
  source["xl/activeX/activeX1.xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?><ax:ocx "
      "ax:classid=\"{D7053240-CE69-11CD-A777-00DD01143C57}\" ax:persistence=\"persistPropertyBag\" "
      "xmlns:ax=\"http://schemas.microsoft.com/office/2006/activeX\"><ax:ocxPr ax:name=\"Caption\" "
      "ax:value=\"CommandButton1\"/></ax:ocx>";
  test::add_override(source, "xl/activeX/activeX1.xml", "application/vnd.ms-office.activeX+xml");
  const std::string placeholder =
      "<mc:AlternateContent xmlns:mc=\"" + mc +
      "\"><mc:Choice "
      "xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\" Requires=\"a14\">"
      "<xdr:twoCellAnchor editAs=\"oneCell\">" +
      from_to +
      "<xdr:sp macro=\"\" textlink=\"\"><xdr:nvSpPr><xdr:cNvPr id=\"1025\" name=\"CommandButton1\" hidden=\"1\">"
      "<a:extLst><a:ext uri=\"{63B3BB69-23CF-44E3-9099-C40C66FF867C}\"><a14:compatExt spid=\"_x0000_s1025\"/>"
      "</a:ext></a:extLst></xdr:cNvPr><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr bwMode=\"auto\"><a:xfrm>"
      "<a:off x=\"609600\" y=\"190500\"/><a:ext cx=\"1219200\" cy=\"381000\"/></a:xfrm><a:prstGeom prst=\"rect\">"
      "<a:avLst/></a:prstGeom><a:noFill/><a:ln><a:noFill/></a:ln></xdr:spPr></xdr:sp><xdr:clientData/>"
      "</xdr:twoCellAnchor></mc:Choice><mc:Fallback/></mc:AlternateContent>";
  source.replace("xl/drawings/drawing1.xml", "</xdr:wsDr>", placeholder + "</xdr:wsDr>");

  test::ZipBuilder zip = source.zip();
  zip.level = 1;
  Bench b;
  b.options.min_saving_fraction = 0;
  b.options.reductions = {ReductionId::Shapes};
  const WorkbookResult r = b.run(b.source(zip.build()));
  ASSERT_TRUE(r.outcome.shrunk()) << text_of(r.outcome);
  EXPECT_EQ(members_of(b.out / "book.xlsx"), source.parts);
}

TEST(ReductionStages, AShapeLinkedToAPlaceInTheWorkbookIsKeptWithItsLink) {
  ReductionWorkbook shapes = test::reduction_workbook(ReductionId::Shapes);
  const std::string drawing = "xl/drawings/drawing1.xml";
  const std::string link = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";
  PackageParts source = shapes.source;
  PackageParts copy = shapes.copy;
  for (PackageParts* p : {&source, &copy}) {
    p->replace(drawing, "name=\"Rectangle 2\"/>", "name=\"Rectangle 2\"><a:hlinkClick r:id=\"rId1\"/></xdr:cNvPr>");
    p->replace(drawing, "<xdr:wsDr ",
               "<xdr:wsDr xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" ");
    test::add_relationship(*p, "xl/drawings/_rels/drawing1.xml.rels", "rId1", link, "#Sheet1!A1");
    test::add_relationship(*p, "xl/drawings/_rels/drawing1.xml.rels", "rId2", link, "#'Sheet 2'!C148");
  }
  ReductionWorkbook chain = test::reduction_workbook(ReductionId::CalcChain);
  source["xl/calcChain.xml"] = chain.source["xl/calcChain.xml"];
  test::add_override(source, "xl/calcChain.xml",
                     "application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml");
  test::add_relationship(source, test::kWorkbookRelsPart, "rId9",
                         "http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain",
                         "calcChain.xml");

  ReductionSet every;
  for (ReductionId id : all_reduction_ids()) every.insert(id);
  struct Case {
    const char* label;
    ReductionSet selection;
    const PackageParts& copy;
  };
  const std::vector<Case> cases = {{"nothing selected", {}, source}, {"every reduction", every, copy}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::ZipBuilder zip = source.zip();
    zip.level = 1;
    Bench b;
    b.options.min_saving_fraction = 0;
    b.options.reductions = c.selection;
    const WorkbookResult r = b.run(b.source(zip.build()));
    ASSERT_TRUE(r.outcome.shrunk()) << text_of(r.outcome);
    EXPECT_EQ(members_of(b.out / "book.xlsx"), c.copy.parts);
  }
}

// The conditional-formats workbook with two empty-string cells on its sheet as well.
struct TwoPlansOnOneSheet {
  ReductionWorkbook cf = test::reduction_workbook(ReductionId::ConditionalFormats);
  const std::string empty_a = "<c r=\"C2\" t=\"inlineStr\"><is><t></t></is></c>";
  const std::string empty_b = "<c r=\"C7\" t=\"str\"><v></v></c>";
  PackageParts source = cf.source;
  PackageParts merged_only = cf.copy;     // the blocks merged, the empty strings kept
  PackageParts dropped_only = cf.source;  // the empty strings dropped, the blocks kept
  PackageParts copy = cf.copy;

  TwoPlansOnOneSheet() {
    for (PackageParts* p : {&source, &merged_only}) {
      p->replace(kSheet, "<v>1</v></c><c r=\"B2\"><v>4</v></c>", "<v>1</v></c><c r=\"B2\"><v>4</v></c>" + empty_a);
      p->replace(kSheet, "<v>6</v></c><c r=\"B7\"><v>9</v></c>", "<v>6</v></c><c r=\"B7\"><v>9</v></c>" + empty_b);
    }
  }
};

// A worksheet that two selected reductions plan gets one merged plan: it is rewritten
// once with both changes and checked against the merged plan, which alone explains both
// (a check by either plan alone would find a change it does not allow), and its saving is
// shared between the two. The check allows a cell it could drop to stay, but not a merge
// left undone or a cell with content lost.
TEST(ReductionStages, AWorksheetPlannedByTwoReductionsIsRewrittenAndCheckedOnceByTheMergedPlan) {
  TwoPlansOnOneSheet book;
  const ReductionSet selection = {ReductionId::ConditionalFormats, ReductionId::EmptyStrings};
  const std::string bytes = book.source.build();

  Inspected source(bytes, selection);
  auto stages = source.plan();
  ASSERT_TRUE(stages) << stages.error().display();
  ASSERT_EQ(stages->edits.worksheet_plans.size(), 1u);
  const WorksheetEditPlan& plan = stages->edits.worksheet_plans.at(kSheet);
  EXPECT_TRUE(plan.cf_merge.has_value());
  EXPECT_TRUE(plan.drop_empty_strings);
  EXPECT_EQ(stages->touched_parts, (TouchedParts{{kSheet, selection}}));
  EXPECT_TRUE(stages->edits.rewritten.empty());
  EXPECT_TRUE(stages->edits.element_removals.empty());

  Bench b;
  b.options.min_saving_fraction = 0;
  b.options.reductions = selection;
  const WorkbookResult r = b.run(b.source(bytes));
  ASSERT_TRUE(r.outcome.shrunk()) << text_of(r.outcome);
  const fs::path copy = b.out / "book.xlsx";
  EXPECT_EQ(members_of(copy), book.copy.parts);
  // The credit is shared by the bytes each piece left out: the two empty strings, and the
  // rest of what the sheet lost is the merge's.
  const uint64_t credit = test::edits_credit(bytes, test::read_file(copy), kSheet);
  PackageParts source_parts = book.source, copy_parts = book.copy;
  const uint64_t removed = source_parts[kSheet].size() - copy_parts[kSheet].size();
  const uint64_t strings = book.empty_a.size() + book.empty_b.size();
  const uint64_t to_strings = static_cast<uint64_t>(static_cast<unsigned __int128>(credit) * strings / removed);
  const uint64_t to_merge =
      static_cast<uint64_t>(static_cast<unsigned __int128>(credit) * (removed - strings) / removed);
  EXPECT_EQ(r.savings, (std::vector<ReductionSaving>{{ReductionId::ConditionalFormats,
                                                      to_merge + (credit - to_merge - to_strings)},
                                                     {ReductionId::EmptyStrings, to_strings}}));

  struct Candidate {
    const char* label;
    std::string bytes;
    std::string outcome;
  };
  PackageParts lost_value = book.copy;
  lost_value.replace(kSheet, "<c r=\"A3\"><v>2</v></c>", "");
  const std::vector<Candidate> candidates = {
      {"the engine's copy", test::read_file(copy), "ok"},
      {"the empty strings kept", book.merged_only.build(), "ok"},
      {"the blocks not merged", book.dropped_only.build(), "verification"},
      {"a value lost as well", lost_value.build(), "verification"},
  };
  for (const Candidate& c : candidates) {
    SCOPED_TRACE(c.label);
    CandidateFile candidate(c.bytes);
    Status checked = source.check_streamed(candidate.file, *stages);
    EXPECT_EQ(checked ? "ok" : "verification", c.outcome) << (checked ? "" : checked.error().display());
    if (!checked) {
      EXPECT_EQ(checked.error().kind(), ErrorKind::Verification) << checked.error().display();
    }
  }
}

// A sheet whose conditional formatting is more than a scan may hold (here fragments of one
// rule, their bytes alone past what the limits let one sheet hold) takes no part in the
// merge, and nothing fails: the workbook shrinks with the default selection, that sheet is
// kept as it was and another sheet's fragments are still merged.
TEST(ReductionStages, ASheetOfMoreConditionalFormatsThanAScanHoldsIsLeftOutOfTheMergeAndTheWorkbookShrinks) {
  auto fragment = [](const std::string& sqref, int priority) {
    return "<conditionalFormatting sqref=\"" + sqref + "\"><cfRule type=\"cellIs\" dxfId=\"0\" priority=\"" +
           std::to_string(priority) +
           "\" operator=\"greaterThan\"><formula>5</formula></cfRule>"
           "</conditionalFormatting>";
  };
  const std::string data = "<sheetData><row r=\"1\"><c r=\"A1\"><v>7</v></c></row></sheetData>";
  std::string many;
  PackageLimits limits;
  limits.max_metadata_part_bytes = 256 << 10;  // room for the styles, not for the fragments
  constexpr int kFragments = 4'000;            // some 470 KB of XML
  for (int i = 1; i <= kFragments; ++i) many += fragment("A" + std::to_string(i), i);
  const std::string few = fragment("B1:B4", 1) + fragment("B5:B8", 2);
  PackageParts source = test::excel_workbook({data + many, data + few}, {});
  PackageParts copy = source;
  copy.replace("xl/worksheets/sheet2.xml", few, fragment("B1:B8", 1));
  const std::string bytes = source.build();

  Inspected inspected(bytes, default_reductions());
  inspected.wb.options.limits = limits;
  auto stages = inspected.plan();
  ASSERT_TRUE(stages) << stages.error().display();
  EXPECT_TRUE(stages->scans.at(kSheet).cf_over_bound);
  EXPECT_FALSE(stages->scans.at("xl/worksheets/sheet2.xml").cf_over_bound);

  Bench b;
  b.options.min_saving_fraction = 0;
  b.options.reductions = default_reductions();
  b.options.limits = limits;
  const WorkbookResult r = b.run(b.source(bytes));
  ASSERT_TRUE(r.outcome.shrunk()) << text_of(r.outcome);
  EXPECT_EQ(members_of(b.out / "book.xlsx"), copy.parts);
  ASSERT_FALSE(r.savings.empty());
  EXPECT_EQ(r.savings.front().id, ReductionId::ConditionalFormats);
}

// A part's saving goes to the reductions whose edits changed it, not to every reduction
// that planned it: a plan that finds nothing on the sheet and a piece of a merged plan that
// changes nothing take no share; the visible trim inside the aggressive one takes a share
// by what the visible rules alone drop; and what the recompression alone saved is
// nobody's: the reductions share only what their edits removed.
TEST(ReductionStages, APartsSavingGoesToTheReductionsWhoseEditsChangedIt) {
  const ReductionWorkbook cf = test::reduction_workbook(ReductionId::ConditionalFormats);
  const ReductionWorkbook trim = test::reduction_workbook(ReductionId::UsedRangeAggressive);
  const ReductionWorkbook strings = test::reduction_workbook(ReductionId::EmptyStrings);
  const TwoPlansOnOneSheet both;
  struct Case {
    const char* label;
    const PackageParts& source;
    ReductionSet selection;
    std::vector<ReductionId> credited;  // share the sheet's saving, in id order
  };
  const std::vector<Case> cases = {
      {"empty strings on a sheet without any", cf.source, {ReductionId::EmptyStrings}, {}},
      {"merged blocks beside no empty strings",
       cf.source,
       {ReductionId::ConditionalFormats, ReductionId::EmptyStrings},
       {ReductionId::ConditionalFormats}},
      {"merged blocks and dropped empty strings",
       both.source,
       {ReductionId::ConditionalFormats, ReductionId::EmptyStrings},
       {ReductionId::ConditionalFormats, ReductionId::EmptyStrings}},
      {"both used ranges: each shares by what its own rules drop",
       trim.source,
       {ReductionId::UsedRange, ReductionId::UsedRangeAggressive},
       {ReductionId::UsedRange, ReductionId::UsedRangeAggressive}},
      {"the visible used range alone", trim.source, {ReductionId::UsedRange}, {ReductionId::UsedRange}},
      {"a used range that trims and empty strings that find none",
       trim.source,
       {ReductionId::UsedRangeAggressive, ReductionId::EmptyStrings},
       {ReductionId::UsedRangeAggressive}},
      {"empty strings and a used range with nothing to trim",
       strings.source,
       {ReductionId::UsedRange, ReductionId::EmptyStrings},
       {ReductionId::EmptyStrings}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::ZipBuilder zip = c.source.zip();
    zip.level = 1;  // the recompression saves on every part
    const std::string bytes = zip.build();
    Bench b;
    b.options.min_saving_fraction = 0;
    b.options.reductions = c.selection;
    const WorkbookResult r = b.run(b.source(bytes));
    ASSERT_TRUE(r.outcome.shrunk()) << text_of(r.outcome);
    const std::string copy = test::read_file(b.out / "book.xlsx");
    ASSERT_GT(test::member_compressed_size(bytes, kSheet), test::member_compressed_size(copy, kSheet));
    const uint64_t credit = test::edits_credit(bytes, copy, kSheet);
    std::vector<ReductionId> ids;
    uint64_t credited = 0;
    for (const ReductionSaving& s : r.savings) {
      ids.push_back(s.id);
      credited += s.bytes;
    }
    EXPECT_EQ(ids, c.credited);
    if (!c.credited.empty()) {
      EXPECT_EQ(credited, credit);
    }
  }
}

// The parts whose saving is shared: each touched part with the reductions whose edits
// changed it, each weighted by the source bytes its piece of a worksheet's plan left out
// (1 each on other parts), read from the member tables and from what each worksheet
// rewrite recorded.
TEST(ReductionStages, TheChangedPartsAreThoseTheEditsChanged) {
  const ReductionId cf = ReductionId::ConditionalFormats, ur = ReductionId::UsedRange, es = ReductionId::EmptyStrings,
                    ura = ReductionId::UsedRangeAggressive, sh = ReductionId::Shapes, cc = ReductionId::CalcChain;
  auto entry = [](const std::string& name, const std::string& digest) {
    PartEntry e;
    e.name = name;
    e.digest = digest;
    e.size = 100;
    return e;
  };
  auto sheet_plan = [](std::optional<UsedRangeMode> mode) {
    WorksheetEditPlan plan;
    plan.used_range = std::move(mode);
    return plan;
  };
  auto effects_of = [](bool cf_merged, bool trimmed, bool strings, uint64_t cf_bytes, uint64_t string_bytes,
                       uint64_t visible_bytes, uint64_t aggressive_bytes) {
    return RewriteEffects{cf_merged, trimmed, strings, cf_bytes, string_bytes, visible_bytes, aggressive_bytes};
  };
  const UsedRangeMode aggressive_over_visible = UsedRangeAggressive{{}, BlankStyles{0}};
  using Weights = std::map<ReductionId, uint64_t>;
  struct Case {
    const char* label;
    ReductionSet touched;
    std::optional<UsedRangeMode> sheet_mode;  // the part is a rewritten worksheet when set (or `rewritten`)
    bool rewritten;
    RewriteEffects effects;
    std::optional<std::string> candidate_digest;  // none: the part is gone
    Weights credited;
  };
  const std::vector<Case> cases = {
      {"a drawing replaced", {sh}, std::nullopt, false, {}, "new", {{sh, 1}}},
      {"a part removed", {cc}, std::nullopt, false, {}, std::nullopt, {{cc, 1}}},
      {"a part whose edits left it as it was", {sh}, std::nullopt, false, {}, "old", {}},
      {"a worksheet rewritten into the same bytes", {es}, std::nullopt, true, {}, "old", {}},
      {"a worksheet in which nothing was done, bytes aside", {es}, std::nullopt, true, {}, "new", {}},
      {"merged blocks, no empty strings",
       {cf, es},
       std::nullopt,
       true,
       effects_of(true, false, false, 90, 0, 0, 0),
       "new",
       {{cf, 90}}},
      {"empty strings, nothing to trim",
       {ur, es},
       UsedRangeVisible{},
       true,
       effects_of(false, false, true, 0, 37, 0, 0),
       "new",
       {{es, 37}}},
      {"the visible trim",
       {ur},
       UsedRangeVisible{},
       true,
       effects_of(false, true, false, 0, 0, 500, 0),
       "new",
       {{ur, 500}}},
      {"the aggressive trim alone",
       {ura},
       UsedRangeAggressive{},
       true,
       effects_of(false, true, false, 0, 0, 0, 800),
       "new",
       {{ura, 800}}},
      {"both trims: each by what its own rules left out",
       {ur, ura},
       aggressive_over_visible,
       true,
       effects_of(false, true, false, 0, 0, 500, 300),
       "new",
       {{ur, 500}, {ura, 800}}},
      {"both trims, the visible rules leaving out nothing",
       {ur, ura},
       aggressive_over_visible,
       true,
       effects_of(false, true, false, 0, 0, 0, 300),
       "new",
       {{ura, 300}}},
      {"all three pieces",
       {cf, ur, es},
       UsedRangeVisible{},
       true,
       effects_of(true, true, true, 10, 20, 30, 0),
       "new",
       {{cf, 10}, {ur, 30}, {es, 20}}},
      {"a piece no touching reduction planned",
       {cf},
       UsedRangeVisible{},
       true,
       effects_of(false, true, false, 0, 0, 30, 0),
       "new",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = "xl/worksheets/sheet1.xml";
    WorkbookPlan stages;
    stages.touched_parts[name] = c.touched;
    RewriteEffectsByPart effects;
    if (c.rewritten) {
      WorksheetEditPlan plan = sheet_plan(c.sheet_mode);
      plan.part_name = name;
      stages.edits.worksheet_plans.emplace(name, plan);
      effects[name] = c.effects;
    }
    const std::vector<PartEntry> source = {entry("a.xml", "a"), entry(name, "old")};
    std::vector<PartEntry> candidate = {entry("a.xml", "a")};
    if (c.candidate_digest) candidate.push_back(entry(name, *c.candidate_digest));
    const ChangedParts changed = changed_parts(stages, effects, source, candidate);
    ChangedParts expected;
    if (!c.credited.empty()) expected.emplace(name, c.credited);
    EXPECT_EQ(changed, expected);
  }
}

// An external link part is streamed without its cached values and then checked against
// its source filtered the same way: a candidate that kept the cache, or lost anything
// else, fails the check.
TEST(ReductionStages, AnExternalLinkIsStreamedWithoutItsCacheAndChecked) {
  ReductionWorkbook links = test::reduction_workbook(ReductionId::ExternalLinks);
  const ReductionSet selection = {ReductionId::ExternalLinks};
  const std::string bytes = links.source.build();

  Inspected source(bytes, selection);
  auto stages = source.plan();
  ASSERT_TRUE(stages) << stages.error().display();
  EXPECT_EQ(stages->edits.element_removals, (std::map<std::string, std::string>{{kLink, "sheetDataSet"}}));
  EXPECT_TRUE(stages->edits.worksheet_plans.empty());
  EXPECT_TRUE(stages->edits.rewritten.empty());
  EXPECT_TRUE(stages->edits.removed.empty());
  EXPECT_TRUE(stages->scans.empty());

  Bench b;
  b.options.min_saving_fraction = 0;
  b.options.reductions = selection;
  const WorkbookResult r = b.run(b.source(bytes));
  ASSERT_TRUE(r.outcome.shrunk()) << text_of(r.outcome);
  EXPECT_EQ(members_of(b.out / "book.xlsx"), links.copy.parts);

  PackageParts lost_name = links.copy;
  lost_name.replace(kLink, "<sheetName val=\"Prices\"/>", "");
  struct Candidate {
    const char* label;
    std::string bytes;
    bool passes;
  };
  const std::vector<Candidate> candidates = {
      {"the engine's copy", test::read_file(b.out / "book.xlsx"), true},
      {"the cache kept", links.source.build(), false},
      {"a sheet name lost as well", lost_name.build(), false},
  };
  for (const Candidate& c : candidates) {
    SCOPED_TRACE(c.label);
    CandidateFile candidate(c.bytes);
    Status checked = source.check_streamed(candidate.file, *stages);
    EXPECT_EQ(checked.has_value(), c.passes) << (checked ? "" : checked.error().display());
    if (!checked) {
      EXPECT_EQ(checked.error().kind(), ErrorKind::Verification) << checked.error().display();
    }
  }
}

// The calculation chain's Override holds a comment that holds its own end tag. The
// Override ends at its real end tag, so the copy's content types lose the whole element
// and stay well-formed, and the workbook shrinks.
TEST(ReductionStages, AnOverrideHoldingItsEndTagInACommentIsRemovedWhole) {
  ReductionWorkbook chain = test::reduction_workbook(ReductionId::CalcChain);
  std::string& types = chain.source[test::kContentTypesPart];
  const size_t at = types.find("PartName=\"/xl/calcChain.xml\"");
  ASSERT_NE(at, std::string::npos);
  const size_t close = types.find("/>", at);
  types.replace(close, 2, "><!--</Override>--></Override>");

  Bench b;
  b.options.min_saving_fraction = 0;
  b.options.reductions = {ReductionId::CalcChain};
  const WorkbookResult r = b.run(b.source(chain.source.build()));
  ASSERT_TRUE(r.outcome.shrunk()) << text_of(r.outcome);
  EXPECT_EQ(members_of(b.out / "book.xlsx"), chain.copy.parts);
}

// A pivot cache over a defined name whose target is gone: its records are the only copy
// of the data, which a refresh cannot rebuild, so they stay, whether the defined-names
// reduction removes the dead name in the same run or not.
TEST(ReductionStages, APivotCacheOverADeadNameKeepsItsRecords) {
  const std::string definition = "xl/pivotCache/pivotCacheDefinition1.xml";
  const std::string records = "xl/pivotCache/pivotCacheRecords1.xml";
  ReductionWorkbook pivot = test::reduction_workbook(ReductionId::PivotCacheRecords);
  pivot.source.replace(definition, "<worksheetSource ref=\"A1:B5\" sheet=\"Sheet1\"/>",
                       "<worksheetSource name=\"Regions\"/>");
  pivot.source.replace(test::kWorkbookPart, "</sheets>",
                       "</sheets><definedNames><definedName name=\"Regions\">Sheet1!#REF!</definedName>"
                       "<definedName name=\"Other\">#REF!</definedName></definedNames>");
  const std::string bytes = pivot.source.build();
  const std::vector<ReductionSet> selections = {{ReductionId::PivotCacheRecords, ReductionId::DefinedNames},
                                                {ReductionId::PivotCacheRecords}};
  for (const ReductionSet& selection : selections) {
    const bool names_too = selection.contains(ReductionId::DefinedNames);
    SCOPED_TRACE(names_too ? "with defined-names" : "without defined-names");
    Inspected source(bytes, selection);
    auto stages = source.plan();
    ASSERT_TRUE(stages) << stages.error().display();
    EXPECT_FALSE(stages->edits.removed.contains(records));
    EXPECT_FALSE(stages->edits.rewritten.contains(definition));
    EXPECT_EQ(stages->edits.rewritten.contains(test::kWorkbookPart), names_too);

    Bench b;
    b.options.min_saving_fraction = 0;
    b.options.reductions = selection;
    const WorkbookResult r = b.run(b.source(bytes));
    if (names_too) {
      ASSERT_TRUE(r.outcome.shrunk()) << text_of(r.outcome);
    }
    if (!r.outcome.shrunk()) continue;  // nothing published: the source keeps everything
    std::map<std::string, std::string> copied;
    for (auto& [name, member] : members_of(b.out / "book.xlsx")) copied.emplace(name, member);
    EXPECT_EQ(copied[records], pivot.source[records]);
    EXPECT_EQ(copied[definition], pivot.source[definition]);
    if (names_too) {
      EXPECT_EQ(copied[test::kWorkbookPart].find("definedName"), std::string::npos);
    }
  }
}

// A workbook whose member `streamed` is stored (so that changing its bytes keeps the
// layout of the file) and stands first in the archive or after the others.
std::string with_stored_member(PackageParts parts, const std::string& streamed, bool first) {
  auto at = std::find_if(parts.parts.begin(), parts.parts.end(), [&](const auto& p) { return p.first == streamed; });
  if (first) std::rotate(parts.parts.begin(), at, at + 1);
  test::ZipBuilder zip = parts.zip();
  for (size_t i = 0; i < zip.size(); ++i)
    if (zip.entry(i).name == streamed) zip.entry(i).method = 0;
  return zip.build();
}

// A source changed in place on disk while the engine works on it: a member streamed
// through an edit is proved to be the one inspection saw, both while it is written into
// the candidate and while the candidate is checked against it. The source is changed at
// the first percent the candidate's writing announces past its start, once copied members
// have been written: a streamed member after them is written from the changed file, one
// before them was written from the original and is checked against the changed file. A change inside what the edit
// drops is one that the edit and its check cannot see, so only the proof catches it; a change they do see (a kept
// value, or bytes that no longer read as XML) is reported as the change it is too.
TEST(ReductionStages, ASourceChangedWhileItsStreamedMembersAreWrittenOrCheckedIsNeverPublished) {
  struct Case {
    const char* label;
    ReductionId reduction;
    std::string member;
    std::string original;  // a text of the member
    std::string changed;   // as long
    bool first;
    std::string error;
  };
  const std::string sheet_written =
      "verification failed: source changed during recompression: xl/worksheets/sheet1.xml";
  const std::string sheet_checked = "verification failed: source changed while checking xl/worksheets/sheet1.xml";
  const std::string link_written = std::string("verification failed: source changed during recompression: ") + kLink;
  const std::string link_checked = std::string("verification failed: source changed while checking ") + kLink;
  const std::vector<Case> cases = {
      {"a dropped cell, written", ReductionId::EmptyStrings, kSheet, "<is><t></t></is>", "<is><t/>   </is>", false,
       sheet_written},
      {"a dropped cell, checked", ReductionId::EmptyStrings, kSheet, "<is><t></t></is>", "<is><t/>   </is>", true,
       sheet_checked},
      {"a kept value, written", ReductionId::EmptyStrings, kSheet, "<v>10</v>", "<v>11</v>", false, sheet_written},
      {"a kept value, checked", ReductionId::EmptyStrings, kSheet, "<v>10</v>", "<v>11</v>", true, sheet_checked},
      {"broken XML, written", ReductionId::EmptyStrings, kSheet, "<v>10</v>", "<v>10</x>", false, sheet_written},
      {"broken XML, checked", ReductionId::EmptyStrings, kSheet, "<v>10</v>", "<v>10</x>", true, sheet_checked},
      {"a cached value, written", ReductionId::ExternalLinks, kLink, "<v>42</v>", "<v>43</v>", false, link_written},
      {"a cached value, checked", ReductionId::ExternalLinks, kLink, "<v>42</v>", "<v>43</v>", true, link_checked},
      {"a sheet name, checked", ReductionId::ExternalLinks, kLink, "val=\"Prices\"", "val=\"Prizes\"", true,
       link_checked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const PackageParts original = test::reduction_workbook(c.reduction).source;
    PackageParts changed = original;
    changed.replace(c.member, c.original, c.changed);
    const std::string before = with_stored_member(original, c.member, c.first);
    const std::string after = with_stored_member(changed, c.member, c.first);
    ASSERT_EQ(before.size(), after.size());

    // Unchanged, the workbook is published.
    {
      Bench b;
      b.options.min_saving_fraction = 0;
      b.options.reductions = {c.reduction};
      ASSERT_TRUE(b.run(b.source(before)).outcome.shrunk());
    }

    Bench b;
    b.options.min_saving_fraction = 0;
    b.options.reductions = {c.reduction};
    const fs::path source = b.source(before);
    bool done = false;
    b.sink.on_step = [&](double f) {
      if (!done && f >= 0.16) {
        test::overwrite_in_place(source, after);
        done = true;
      }
    };
    const WorkbookResult r = b.run(source);
    EXPECT_TRUE(done);
    EXPECT_EQ(text_of(r.outcome), c.error);
    EXPECT_TRUE(fs::is_empty(b.out));
  }
}

}  // namespace
}  // namespace corvane
