/*
 * Tests drawing_anchors, which judges each anchor of a drawing as removable when its single shape
 * draws nothing, and plan_shapes, which turns those judgements into edits. Shape builds an sp
 * whose defaults are invisible, so each case changes one field; anchor wraps content, and drawing
 * joins anchors between kHead and kTail. plan_shapes reads the kept parts of PlanInputs and
 * returns a ReplacePart with the removable anchors cut. If every anchor goes and no sheet's
 * relationships point at the drawing, it removes the part, its content type override and the
 * relationships to it instead. A macro project, or a sheet that also holds controls or embedded
 * objects, leaves drawings untouched.
 */
#include "reductions/shapes.h"

#include <gtest/gtest.h>

#include "support/address_space.h"
#include "support/metadata_fixtures.h"
#include "support/plan_inputs.h"

namespace corvane {
namespace {

using test::edit_summaries;
using test::PlanInputs;
using Lines = std::vector<std::string>;

// Declares the xdr, a and mc prefixes the builders use; an emptied drawing is kHead followed by
// kTail.
const std::string kHead =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" )"
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">)";
const std::string kTail = "\n</xdr:wsDr>";

// Each default keeps the shape invisible: no fill, a line with noFill, style references of idx 0,
// empty macro and textlink, and a paragraph with no runs.
struct Shape {
  std::string sp_attributes = R"( macro="" textlink="")";
  std::string fill = "<a:noFill/>";
  std::string line = "<a:ln><a:noFill/></a:ln>";
  std::string line_ref = "0", fill_ref = "0", effect_ref = "0";
  std::string extra_properties;  // inside spPr, after the line
  std::string name_extra;        // inside cNvPr
  std::string text = R"(<a:p><a:endParaRPr lang="en-US"/></a:p>)";

  // id goes into cNvPr, so two shapes in one anchor can differ. With name_extra set, cNvPr is
  // written with a body instead of self-closed.
  std::string xml(int id = 2) const {
    std::string cnv = R"(<xdr:cNvPr id=")" + std::to_string(id) + R"(" name="Rectangle 1")";
    cnv += name_extra.empty() ? "/>" : ">" + name_extra + "</xdr:cNvPr>";
    return "<xdr:sp" + sp_attributes + "><xdr:nvSpPr>" + cnv + "<xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr>" +
           R"(<a:xfrm><a:off x="0" y="0"/><a:ext cx="10" cy="10"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom>)" +
           fill + line + extra_properties + "</xdr:spPr><xdr:style>" + R"(<a:lnRef idx=")" + line_ref +
           R"("><a:scrgbClr r="0" g="0" b="0"/></a:lnRef><a:fillRef idx=")" + fill_ref +
           R"("><a:scrgbClr r="0" g="0" b="0"/></a:fillRef><a:effectRef idx=")" + effect_ref +
           R"("><a:scrgbClr r="0" g="0" b="0"/></a:effectRef><a:fontRef idx="minor"><a:schemeClr val="tx1"/></a:fontRef></xdr:style>)" +
           "<xdr:txBody><a:bodyPr/><a:lstStyle/>" + text + "</xdr:txBody></xdr:sp>";
  }
};

// The from and to cells are fixed; kind names the element in both its start and end tags.
std::string anchor(const std::string& content, std::string_view kind = "twoCellAnchor") {
  std::string k(kind);
  return "<xdr:" + k +
         R"(><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>)"
         R"(<xdr:to><xdr:col>2</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>2</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>)" +
         content + "<xdr:clientData/></xdr:" + k + ">";
}

// Each anchor sits after "\n  ", so tests can check that a cut also takes the blanks before it.
std::string drawing(const std::vector<std::string>& anchors) {
  std::string text = kHead;
  for (const auto& a : anchors) text += "\n  " + a;
  return text + kTail;
}

// Any count other than one anchor is recorded as a failure and answers false, so a miscount cannot
// pass a case that expects false.
bool removable(const std::string& anchor_xml) {
  auto anchors = drawing_anchors(drawing({anchor_xml}));
  EXPECT_TRUE(anchors) << anchors.error().display();
  if (!anchors || anchors->size() != 1) {
    ADD_FAILURE() << "expected one anchor";
    return false;
  }
  return anchors->front().removable;
}

// The shape Excel writes in the drawing for an ActiveX control or an embedded object: no
// fill, no line, no text, hidden, and linked by its id and by the compatExt's spid to the
// sheet's control (shapeId 1025) and the legacy drawing's shape _x0000_s1025.
std::string excel_placeholder_shape(int id = 1025) {
  // The id goes both into cNvPr and into the compatExt's spid, tying the shape to the sheet's
  // control.
  Shape s;
  s.name_extra = R"(<a:extLst><a:ext uri="{63B3BB69-23CF-44E3-9099-C40C66FF867C}">)"
                 R"(<a14:compatExt spid="_x0000_s)" +
                 std::to_string(id) + R"("/></a:ext></a:extLst>)";
  s.text = "<a:p/>";
  std::string xml = s.xml(id);
  // Excel names it after the control and hides it.
  const std::string plain_name = "name=\"Rectangle 1\"";
  // Shape::xml always writes name="Rectangle 1", so find succeeds here.
  xml.replace(xml.find(plain_name), plain_name.size(), "name=\"CommandButton1\" hidden=\"1\"");
  return xml;
}

// The placeholder's anchor as Excel wraps it: only an application that knows the 2010
// drawing extensions reads it.
std::string excel_placeholder_anchor(int id = 1025) {
  // The anchor sits in an mc:Choice that requires a14, with an empty Fallback.
  return "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
         "<mc:Choice xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\" Requires=\"a14\">" +
         anchor(excel_placeholder_shape(id)) + "</mc:Choice><mc:Fallback/></mc:AlternateContent>";
}

TEST(Shapes, JudgesWhetherAnAnchorShowsAnything) {
  struct Case {
    const char* name;
    std::string anchor;
    bool removable;
  };
  auto with = [](auto change) {
    Shape s;
    change(s);
    return anchor(s.xml());
  };
  // Invisible means white space only in runs, trimmed style indexes, and empty macro and textlink
  // in either quote style. Comments and processing instructions are skipped even when they hold
  // markup or "<". Anything else counts as visible: any fill other than noFill, text, markup
  // inside a:t, nonzero line or effect references, an effect list even when empty, a line without
  // noFill, or a macro in any quoting or spacing. So do a textlink, a hyperlink, a picture, two
  // shapes, no shape, a shape nested in alternate content, or the control placeholder.
  const Case cases[] = {
      {"an empty invisible shape", anchor(Shape{}.xml()), true},
      {"a one-cell anchor", anchor(Shape{}.xml(), "oneCellAnchor"), true},
      {"an empty text run", with([](Shape& s) { s.text = "<a:p><a:r><a:t> \n</a:t></a:r><a:r><a:t/></a:r></a:p>"; }),
       true},
      {"fill reference idx trimmed", with([](Shape& s) { s.fill_ref = " 0 "; }), true},
      {"macro in single quotes, empty", with([](Shape& s) { s.sp_attributes = " macro='' textlink=''"; }), true},
      {"a comment holding markup is skipped", with([](Shape& s) { s.text = "<!-- <a:solidFill> <xdr:pic> --><a:p/>"; }),
       true},
      {"a processing instruction holding a less-than sign", with([](Shape& s) { s.text = "<?pi a<b ?><a:p/>"; }), true},
      {"a solid fill", with([](Shape& s) { s.fill = R"(<a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>)"; }),
       false},
      {"a gradient fill", with([](Shape& s) { s.fill = "<a:gradFill/>"; }), false},
      {"a text run", with([](Shape& s) { s.text = "<a:p><a:r><a:t>Hello</a:t></a:r></a:p>"; }), false},
      {"a text element holding markup", with([](Shape& s) { s.text = "<a:p><a:t><a:x/></a:t></a:p>"; }), false},
      {"line reference idx 1", with([](Shape& s) { s.line_ref = "1"; }), false},
      {"effect reference idx 2", with([](Shape& s) { s.effect_ref = "2"; }), false},
      {"an empty effect list", with([](Shape& s) { s.extra_properties = "<a:effectLst/>"; }), false},
      {"a line without noFill", with([](Shape& s) { s.line = R"(<a:ln w="9525"><a:prstDash val="solid"/></a:ln>)"; }),
       false},
      {"a self-closing line", with([](Shape& s) { s.line = R"(<a:ln w="9525"/>)"; }), false},
      {"a macro", with([](Shape& s) { s.sp_attributes = R"( macro="Macro1" textlink="")"; }), false},
      {"a macro in single quotes", with([](Shape& s) { s.sp_attributes = " macro='Macro1'"; }), false},
      {"a macro written with blanks around the equals sign",
       with([](Shape& s) { s.sp_attributes = R"( macro = "Macro1")"; }), false},
      {"a macro behind an empty one inside another value",
       with([](Shape& s) { s.sp_attributes = R"( descr="a macro='' b" macro="Macro1")"; }), false},
      {"a text link", with([](Shape& s) { s.sp_attributes = R"( macro="" textlink="$A$1")"; }), false},
      {"a hyperlink", with([](Shape& s) { s.name_extra = R"(<a:hlinkClick r:id="rId1"/>)"; }), false},
      {"a picture", anchor(R"(<xdr:pic><xdr:blipFill><a:blip r:embed="rId1"/></xdr:blipFill></xdr:pic>)"), false},
      {"two shapes", anchor(Shape{}.xml(2) + Shape{}.xml(3)), false},
      {"no shape", anchor(""), false},
      {"a shape inside alternate content", anchor("<mc:AlternateContent>" + Shape{}.xml() + "</mc:AlternateContent>"),
       false},
      // The hidden shape through which an ActiveX control or an embedded object is drawn.
      {"the placeholder of a control", anchor(excel_placeholder_shape()), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(removable(c.anchor), c.removable);
  }
}

TEST(Shapes, AnAnchorWithoutItsEndTagFailsThePlan) {
  PlanInputs in;
  // An anchor start tag with no end tag fails the whole plan instead of being skipped.
  in.add_kept_part("xl/drawings/drawing1.xml", "drawing", kHead + "<xdr:twoCellAnchor>" + Shape{}.xml() + kTail);
  EXPECT_EQ(test::outcome(plan_shapes(in.context())), "Package: unterminated drawing anchor");
}

TEST(Shapes, CutsOnlyTheRemovableAnchorAndTheBlanksBeforeIt) {
  Shape visible;
  visible.fill = "<a:solidFill/>";
  std::string first = anchor(visible.xml(2)), empty = anchor(Shape{}.xml(3)),
              last = anchor(visible.xml(4), "oneCellAnchor");
  PlanInputs in;
  in.add_kept_part("xl/drawings/drawing1.xml", "drawing", drawing({first, empty, last}));
  // Only the middle anchor and the "\n  " before it go; the visible anchors on either side stay
  // byte for byte.
  auto edits = plan_shapes(in.context());
  ASSERT_TRUE(edits);
  ASSERT_EQ(edit_summaries(*edits), (Lines{"ReplacePart xl/drawings/drawing1.xml"}));
  const std::string& bytes = std::get<ReplacePart>(edits->front()).bytes;
  EXPECT_EQ(bytes, drawing({first, last}));
  EXPECT_TRUE(test::is_well_formed_xml(bytes));

  // A form feed is no white space to XML, and the cut leaves it where it stood.
  PlanInputs fed;
  fed.add_kept_part("xl/drawings/drawing1.xml", "drawing", kHead + "\n  " + first + "\n\f  " + empty + kTail);
  auto fed_edits = plan_shapes(fed.context());
  ASSERT_TRUE(fed_edits);
  ASSERT_EQ(fed_edits->size(), 1u);
  // Only the two spaces after the form feed are cut with the anchor; the "\n\f" stays.
  EXPECT_EQ(std::get<ReplacePart>(fed_edits->front()).bytes, kHead + "\n  " + first + "\n\f" + kTail);
}

TEST(Shapes, ADrawingThatLosesEveryAnchor) {
  const std::string rels_name = "xl/worksheets/_rels/sheet1.xml.rels";
  // Builds a sheet's relationships part with one drawing relationship to the given target.
  auto rels = [](std::string target) {
    return R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
           R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing" Target=")" +
           target + R"("/></Relationships>)";
  };
  struct Case {
    const char* name;
    std::string member;
    std::optional<std::string> relationships;
    bool replaced;
  };
  // When every anchor goes and a sheet's relationships point at the drawing, the part stays with
  // an empty body, kHead then kTail. The match is made after resolution, without regard to case,
  // and with entities decoded once, so "&amp;" matches a member named with "&". A member literally
  // named "&amp;" is not matched. The character reference is decoded too, so the target names
  // drawing1.xml. With no relationship, one to another drawing, or a target that resolves to
  // another name, the drawing is removed outright.
  const Case cases[] = {
      {"pointed to", "xl/drawings/drawing1.xml", rels("../drawings/drawing1.xml"), true},
      {"pointed to in other letter case", "xl/drawings/drawing1.xml", rels("../Drawings/DRAWING1.xml"), true},
      {"pointed to with an absolute target", "xl/drawings/drawing1.xml", rels("/xl/drawings/drawing1.xml"), true},
      {"a target with an entity reference", "xl/drawings/drawing_a&b.xml", rels("../drawings/drawing_a&amp;b.xml"),
       true},
      {"entities decode once", "xl/drawings/drawing_a&amp;b.xml", rels("../drawings/drawing_a&amp;b.xml"), false},
      // Decoded as the relationships edits decode it, which would cut this relationship.
      {"a target with a character reference", "xl/drawings/drawing1.xml", rels("../drawings/drawing&#49;.xml"), true},
      {"no relationship", "xl/drawings/drawing1.xml", std::nullopt, false},
      {"a relationship elsewhere", "xl/drawings/drawing1.xml", rels("../drawings/drawing2.xml"), false},
      {"an unresolvable target", "xl/drawings/drawing1.xml", rels("../../../drawing1.xml"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlanInputs in;
    std::string text = drawing({anchor(Shape{}.xml(2)), anchor(Shape{}.xml(3))});
    in.add_kept_part(c.member, "drawing", text);
    if (c.relationships) in.add_kept_part(rels_name, "relationships", *c.relationships);
    // An unreadable relationships part is passed over.
    in.add_kept_part("xl/_rels/workbook.xml.rels", "relationships", "<Relationships><Relationship Target=\"");
    auto edits = plan_shapes(in.context());
    ASSERT_TRUE(edits);
    if (c.replaced) {
      ASSERT_EQ(edit_summaries(*edits), (Lines{"ReplacePart " + c.member}));
      const std::string& bytes = std::get<ReplacePart>(edits->front()).bytes;
      EXPECT_EQ(bytes, kHead + kTail);
      EXPECT_TRUE(test::is_well_formed_xml(bytes));
    } else {
      EXPECT_EQ(edit_summaries(*edits), (Lines{"RemovePart " + c.member, "DropContentTypeOverride " + c.member,
                                               "DropRelationshipsTo " + c.member}));
    }
  }
}

TEST(Shapes, DrawingsPassedOver) {
  std::string removable_drawing = drawing({anchor(Shape{}.xml())});
  struct Case {
    const char* name;
    std::string member;
    std::string bytes;
    bool kept;
    uint64_t limit;
  };
  // A drawing is passed over when its bytes are not kept or exceed max_drawing_part_bytes. It is
  // also passed over when it is not UTF-8, or its name is not a drawingN.xml part.
  const Case cases[] = {
      {"not kept", "xl/drawings/drawing1.xml", removable_drawing, false, 1 << 20},
      {"too long", "xl/drawings/drawing1.xml", removable_drawing, true, removable_drawing.size() - 1},
      {"not UTF-8", "xl/drawings/drawing1.xml", removable_drawing + "<!-- \xff -->", true, 1 << 20},
      {"not a drawing by name", "xl/drawings/vmlDrawing1.xml", removable_drawing, true, 1 << 20},
      {"not a drawing by extension", "xl/drawings/drawing1.vml", removable_drawing, true, 1 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlanInputs in;
    in.limits.max_drawing_part_bytes = c.limit;
    if (c.kept) in.add_kept_part(c.member, "drawing", c.bytes);
    else in.add_part(c.member, "drawing");
    auto edits = plan_shapes(in.context());
    ASSERT_TRUE(edits);
    EXPECT_TRUE(edits->empty());
  }
  // At the limit exactly the drawing is read.
  PlanInputs in;
  in.limits.max_drawing_part_bytes = removable_drawing.size();
  // The name's letters are upper case, yet it still counts as a drawing, and the edits keep the
  // stored spelling. With no relationship pointing at it, the three edits remove it outright.
  in.add_kept_part("XL/Drawings/Drawing1.xml", "drawing", removable_drawing);
  auto edits = plan_shapes(in.context());
  ASSERT_TRUE(edits);
  EXPECT_EQ(edits->size(), 3u);
  EXPECT_EQ(test::edit_summary(edits->front()), "RemovePart XL/Drawings/Drawing1.xml");
}

TEST(Shapes, AMacroProjectLeavesEveryDrawingAlone) {
  PlanInputs in;
  in.add_kept_part("xl/drawings/drawing1.xml", "drawing", drawing({anchor(Shape{}.xml())}));
  in.add_kept_part("xl/drawings/drawing2.xml", "drawing", "<!-- broken");
  // With a VBA project in the package nothing is planned, and the broken drawing2 is not even
  // reported.
  in.add_part("xl/vbaProject.bin", "vba");
  auto edits = plan_shapes(in.context());
  ASSERT_TRUE(edits);
  EXPECT_TRUE(edits->empty());
}

// Planning reads every tag of the drawings (up to 256 MiB of them) and of the
// relationships parts, selected or not: the planning heartbeat comes with every tag, so
// a stop is seen before planning ends; a plan shorter than one heartbeat never sees it.
TEST(Shapes, PlanningManyTagsSeesAStop) {
  struct Case {
    const char* name;
    size_t drawing_tags;       // filler tags beside the one removable anchor
    size_t relationship_tags;  // relationships of a worksheet that name other parts
    bool stopped;
    const char* outcome;
  };
  const Case cases[] = {
      {"a drawing of many tags", 5000, 0, false, "removed"},
      {"a drawing of many tags, stopped", 5000, 0, true, "Cancelled"},
      {"relationships parts of many tags", 10, 5000, false, "removed"},
      {"relationships parts of many tags, stopped", 10, 5000, true, "Cancelled"},
      {"a plan shorter than one heartbeat, stopped", 10, 10, true, "removed"},
  };
  // These relationships have no Type and no namespace, yet their tags are still read one by one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string fillers;
    for (size_t i = 0; i < c.drawing_tags; ++i) fillers += "<a:x/>";
    std::string rels = "<Relationships>";
    for (size_t i = 0; i < c.relationship_tags; ++i)
      rels +=
          "<Relationship Id=\"rId" + std::to_string(i) + "\" Target=\"../media/image" + std::to_string(i) + ".png\"/>";
    rels += "</Relationships>";
    test::TestRun run;
    // stop is set before planning starts, so only a heartbeat during planning can notice it.
    if (c.stopped) run.stop();
    PlanInputs in;
    // Without this pointer the plan would not run in this TestRun's context, and the stop would go
    // unseen.
    in.run = &run.ctx;
    in.add_kept_part("xl/drawings/drawing1.xml", "drawing", kHead + fillers + "\n  " + anchor(Shape{}.xml()) + kTail);
    in.add_kept_part("xl/worksheets/_rels/sheet1.xml.rels", "relationships", rels);
    auto edits = plan_shapes(in.context());
    if (!edits) {
      EXPECT_EQ(edits.error().kind(), ErrorKind::Cancelled);
      EXPECT_STREQ(c.outcome, "Cancelled");
      continue;
    }
    EXPECT_STREQ(c.outcome, "removed");
    EXPECT_EQ(edit_summaries(*edits),
              (Lines{"RemovePart xl/drawings/drawing1.xml", "DropContentTypeOverride xl/drawings/drawing1.xml",
                     "DropRelationshipsTo xl/drawings/drawing1.xml"}));
  }
}

TEST(Shapes, AnchorsInsideAlternateContentAreJudgedOneByOne) {
  Shape visible;
  visible.fill = "<a:solidFill/>";
  std::string choice = anchor(Shape{}.xml(2)), fallback = anchor(visible.xml(3));
  // The Choice's empty anchor is judged alone and cut with its blanks, leaving an empty mc:Choice;
  // the visible Fallback anchor stays.
  std::string text = kHead + "\n  <mc:AlternateContent><mc:Choice Requires=\"a14\">\n    " + choice +
                     "</mc:Choice><mc:Fallback>" + fallback + "</mc:Fallback></mc:AlternateContent>" + kTail;
  PlanInputs in;
  in.add_kept_part("xl/drawings/drawing1.xml", "drawing", text);
  auto edits = plan_shapes(in.context());
  ASSERT_TRUE(edits);
  ASSERT_EQ(edits->size(), 1u);
  std::string expected = kHead + "\n  <mc:AlternateContent><mc:Choice Requires=\"a14\"></mc:Choice><mc:Fallback>" +
                         fallback + "</mc:Fallback></mc:AlternateContent>" + kTail;
  EXPECT_EQ(std::get<ReplacePart>(edits->front()).bytes, expected);
}

// A sheet names the shapes of its controls and embedded objects by id in its own XML,
// which planning does not read: a drawing of a sheet that holds any keeps every shape,
// the placeholder and an empty shape beside it alike. Without them, only the empty shape
// goes and the placeholder stays in its mc:Choice.
TEST(Shapes, ADrawingOfASheetWithControlsOrEmbeddedObjectsKeepsItsShapes) {
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  const std::string strict = "http://purl.oclc.org/ooxml/officeDocument/relationships/";
  struct Case {
    const char* name;
    std::string type;    // of the sheet's relationship beside its drawing
    std::string target;  // empty: no such relationship
    bool kept;
  };
  const Case cases[] = {
      {"an ActiveX control", rel + "control", "../activeX/activeX1.xml", true},
      {"a form control", rel + "ctrlProp", "../ctrlProps/ctrlProp1.xml", true},
      {"an OLE object", rel + "oleObject", "../embeddings/oleObject1.bin", true},
      {"an embedded package", rel + "package", "../embeddings/Microsoft_Word_Document.docx", true},
      {"a control, strict", strict + "control", "../activeX/activeX1.xml", true},
      {"comments only", rel + "comments", "../comments1.xml", false},
      {"nothing beside the drawing", "", "", false},
  };
  const std::string empty_shape = anchor(Shape{}.xml(2));
  const std::string placeholder = excel_placeholder_anchor();
  const std::string text = drawing({placeholder, empty_shape});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case has the drawing and vmlDrawing relationships; rId3 is added only when a target is
    // given.
    std::string rels = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                       R"(<Relationship Id="rId1" Type=")" +
                       rel +
                       R"(drawing" Target="../drawings/drawing1.xml"/>)"
                       R"(<Relationship Id="rId2" Type=")" +
                       rel + R"(vmlDrawing" Target="../drawings/vmlDrawing1.vml"/>)";
    if (!c.target.empty()) rels += R"(<Relationship Id="rId3" Type=")" + c.type + R"(" Target=")" + c.target + R"("/>)";
    rels += "</Relationships>";
    PlanInputs in;
    in.add_part("xl/worksheets/sheet1.xml", "worksheet");
    in.add_kept_part("xl/worksheets/_rels/sheet1.xml.rels", "relationships", rels);
    in.add_kept_part("xl/drawings/drawing1.xml", "drawing", text);
    auto edits = plan_shapes(in.context());
    ASSERT_TRUE(edits) << edits.error().display();
    // Controls, control properties, OLE objects and embedded packages keep the drawing whole in
    // either namespace; comments do not.
    if (c.kept) {
      EXPECT_TRUE(edits->empty());
      continue;
    }
    ASSERT_EQ(edit_summaries(*edits), (Lines{"ReplacePart xl/drawings/drawing1.xml"}));
    const std::string& bytes = std::get<ReplacePart>(edits->front()).bytes;
    // The placeholder is not removable on its own, so only the empty shape beside it is cut.
    EXPECT_EQ(bytes, drawing({placeholder}));
    EXPECT_TRUE(test::is_well_formed_xml(bytes));
  }
}

TEST(Shapes, ALineNotClosedInsideItsAnchorIsAVisibleLine) {
  Shape s;
  s.line = "<a:ln><a:noFill/>";
  // The a:ln end tag falls after the anchor's end, so the line is taken as open inside the anchor
  // and therefore visible.
  std::string text = drawing({anchor(s.xml()) + "</a:ln>"});
  auto anchors = drawing_anchors(text);
  ASSERT_TRUE(anchors);
  ASSERT_EQ(anchors->size(), 1u);
  EXPECT_FALSE(anchors->front().removable);
}

TEST(Shapes, DeeplyNestedLinesAreJudgedInOnePass) {
  // Each line's element spans the rest of the anchor: judging them one by one by
  // walking their spans would take quadratic time.
  const int depth = 200'000;
  Shape s;
  s.line.clear();
  for (int i = 0; i < depth; ++i) s.line += "<a:ln>";
  s.line += "<a:noFill/>";
  for (int i = 0; i < depth; ++i) s.line += "</a:ln>";
  // 200,000 nested lines around one noFill still leave the shape removable.
  EXPECT_TRUE(removable(anchor(s.xml())));
}

TEST(Shapes, AHugeDrawingIsJudgedWithoutHoldingItsTags) {
  // 32 MiB of tiny tags, before an anchor and inside one: a list of every tag would take
  // ten times the text.
  constexpr size_t kFiller = 32u << 20;
  auto judged = [](bool inside) {
    return [inside] {
      const std::string shape = Shape{}.xml();
      std::string text;
      text.reserve(kFiller + kHead.size() + shape.size() + 1024);
      text += kHead;
      if (inside) text += "<xdr:twoCellAnchor>";
      while (text.size() < kFiller) text += "<xdr:x/>";
      if (!inside) text += "<xdr:twoCellAnchor>";
      text += shape + "<xdr:clientData/></xdr:twoCellAnchor>" + kTail;
      auto anchors = drawing_anchors(text);
      return anchors && anchors->size() == 1 && anchors->front().removable;
    };
  };
  // The address space is held to three times the 32 MiB filler, so a plan that keeps a list of
  // every tag runs out of memory and fails.
  EXPECT_TRUE(test::runs_within_address_space(3 * kFiller, judged(false)));
  EXPECT_TRUE(test::runs_within_address_space(3 * kFiller, judged(true)));
}

}  // namespace
}  // namespace corvane
