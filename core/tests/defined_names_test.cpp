/*
 * Tests the removal of defined names whose value is nothing but dead #REF! references from the
 * workbook part's XML, the listing of every defined name under its key, and the planning step that
 * turns a removal into one part replacement. Inputs are built by splicing definedName elements
 * between a fixed workbook head and tail, so each expected output is the same builder called with
 * the names that survive. remove_dead_defined_names returns an error for text its scanner cannot
 * read, an empty optional when nothing changes, and the new text otherwise.
 */
#include "reductions/defined_names.h"

#include <gtest/gtest.h>

#include "support/address_space.h"
#include "support/metadata_fixtures.h"
#include "support/plan_inputs.h"

namespace corvane {
namespace {

using test::PlanInputs;

TEST(DefinedNames, WhichValuesAreDeadReferences) {
  struct Case {
    std::string value;
    bool dead;
  };
  // A value is dead only when it is wholly made of #REF! references: bare, sheet-qualified,
  // prefixed by an external book, or joined by a colon, with trailing white space allowed. The
  // value stays live in any of these cases: #REF! sits inside a function, a string or an
  // expression, stands beside a live cell, or is written in lower case. A sheet name holding
  // parentheses also keeps it live, and so does an empty value.
  const Case cases[] = {
      {"#REF!", true},
      {"Sheet1!#REF!", true},
      {"'My Sheet'!#REF!", true},
      {"'A!B'!#REF!", true},
      {"#REF!:#REF!", true},
      {"Sheet1!$#REF!:$#REF!", true},
      {"[1]Sheet1!#REF!", true},
      {"#REF! ", true},
      {"SUM(#REF!)", false},
      {"SUM(Sheet1!#REF!)", false},
      {"'Sheet (2)'!#REF!", false},
      {"Sheet1!$A$1:#REF!", false},
      {"$A$1:#REF!", false},
      {"\"#REF!\"", false},
      {"\"a\"&\"#REF!\"", false},
      {"#REF!+1", false},
      {"Sheet1!#REF!!", false},
      {"Sheet1!A1", false},
      {"#ref!", false},
      {"", false},
      {"\"x\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(is_dead_reference(c.value), c.dead);
  }
}

const std::string kWorkbookHead = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                                  "\n"
                                  R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                                  R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                                  "\n  "
                                  R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)";
const std::string kWorkbookTail = "\n  <calcPr calcId=\"191029\"/>\n</workbook>";

// Each name sits on its own line, indented four spaces inside tags indented two. A name cut
// together with the white space before it therefore leaves exactly the text that building without
// that name gives.
std::string workbook(const std::vector<std::string>& names, std::string open = "<definedNames>",
                     std::string close = "</definedNames>") {
  std::string names_xml = "\n  " + open;
  for (const auto& n : names) names_xml += "\n    " + n;
  names_xml += "\n  " + close;
  return kWorkbookHead + names_xml + kWorkbookTail;
}

std::string name(std::string attributes, std::string value) {
  return "<definedName " + attributes + ">" + value + "</definedName>";
}

TEST(DefinedNames, CutsTheDeadNamesAndTheBlanksBeforeThem) {
  std::string live = name(R"(name="Live")", "Data!$A$1:$B$9");
  std::string dead = name(R"(name="Gone")", "Data!#REF!");
  std::string print = name(R"(name="_xlnm.Print_Area" localSheetId="0")", "#REF!");
  std::string filter = name(R"(hidden="1" name="_XLNM._FilterDatabase")", "Data!#REF!");
  std::string quoted = name(R"(name="a>b")", "#REF!");
  // The decoy's xname attribute is not its name attribute, so its real name is "Real" and it goes.
  // The quoted "a>b" must not end the tag early.
  std::string decoy = name(R"(xname="_xlnm.x" name="Real")", "#REF!:#REF!");
  std::string empty = R"(<definedName name="Empty"/>)";
  // The name attribute is read as every attribute is: white space may stand around its
  // "=", and a name inside another attribute's value is none.
  std::string spaced = name(R"(name = "_xlnm.Print_Titles" localSheetId="0")", "Data!#REF!");
  std::string hidden = name(R"(comment=" name='_xlnm.x' " name="Hidden")", "#REF!");
  // Built-in _xlnm names stay in any letter case even with a dead value, as does a self-closing
  // element with no value.
  std::string text = workbook({live, dead, print, filter, quoted, decoy, empty, spaced, hidden});
  auto out = remove_dead_defined_names(text);
  ASSERT_TRUE(out);
  ASSERT_TRUE(*out);
  // Five of the nine names survive: Live, the two built-ins, Empty and the spaced Print_Titles.
  EXPECT_EQ(**out, workbook({live, print, filter, empty, spaced}));
  EXPECT_TRUE(test::is_well_formed_xml(**out));
}

TEST(DefinedNames, ADeadSheetNameHidingALiveWorkbookNameStays) {
  // Formulas on sheet 1 read its own "Rate" (#REF!); without it they would read the
  // workbook's and show a number where an error stood.
  std::string live = name(R"(name="Rate")", "Data!$A$1");
  // Sheet-level names are matched to the workbook-level name without regard to letter case.
  // hiding_first stays although it comes before Rate, so the match looks at every name in the
  // block, not only earlier ones.
  std::string hiding = name(R"(name="RATE" localSheetId="1")", "#REF!");
  std::string hiding_first = name(R"(localSheetId="2" name="rate")", "Data!#REF!");
  std::string alone = name(R"(name="Gone" localSheetId="1")", "#REF!");
  std::string dead_twice = name(R"(name="Both")", "#REF!");
  std::string dead_local = name(R"(name="Both" localSheetId="1")", "#REF!");
  std::string encoded = name(R"(name="R&#97;te" localSheetId="1")", "#REF!");
  // Gone hides nothing and goes. Both is dead at workbook and sheet level, so neither copy hides a
  // live name and both go. The encoded name is dead like Gone, yet it stays, so its character
  // reference is read before the comparison.
  auto out = remove_dead_defined_names(workbook({hiding_first, live, hiding, alone, dead_twice, dead_local, encoded}));
  ASSERT_TRUE(out);
  ASSERT_TRUE(*out);
  EXPECT_EQ(**out, workbook({hiding_first, live, hiding, encoded}));
}

TEST(DefinedNames, WhenEveryNameGoesTheElementGoesWithIt) {
  struct Case {
    std::vector<std::string> names;
    std::string open, close;
  };
  // The second case carries a namespace prefix and an attribute on the open tag. With every child
  // gone, the whole block goes, including the newline and indentation before it, leaving head and
  // tail joined.
  const Case cases[] = {
      {{name(R"(name="A")", "#REF!"), name(R"(name='B')", "Data!#REF!")}, "<definedNames>", "</definedNames>"},
      {{R"(<x:definedName name="A">#REF!</x:definedName>)", R"(<x:definedName name="B">Data!#REF!</x:definedName>)"},
       "<x:definedNames a='1'>",
       "</x:definedNames>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open);
    std::vector<std::string> written = c.names;
    auto out = remove_dead_defined_names(workbook(written, c.open, c.close));
    ASSERT_TRUE(out);
    ASSERT_TRUE(*out);
    EXPECT_EQ(**out, kWorkbookHead + kWorkbookTail);
    EXPECT_TRUE(test::is_well_formed_xml(**out));
  }
}

TEST(DefinedNames, NothingToCut) {
  struct Case {
    const char* name;
    std::string text;
  };
  // A dead-looking element inside a comment, a CDATA section or a processing instruction is not a
  // name. In the "<!-->" case, the "-->" inside the opening does not close the comment.
  const Case cases[] = {
      {"no definedNames element", kWorkbookHead + kWorkbookTail},
      {"a self-closing definedNames element", kWorkbookHead + "<definedNames/>" + kWorkbookTail},
      {"only live and built-in names",
       workbook({name(R"(name="_xlnm.Print_Area")", "#REF!"), name(R"(name="A")", "SUM(#REF!)")})},
      {"#REF! inside a string", workbook({name(R"(name="A")", "\"#REF!\"")})},
      {"a comment holding a dead name", workbook({"<!-- <definedName name=\"x\">#REF!</definedName> -->"})},
      {"a comment opened by <!-->", workbook({"<!--> <definedName name=\"x\">#REF!</definedName> -->"})},
      {"a CDATA section holding a dead name",
       workbook({name(R"(name="A")", "<![CDATA[> <definedName name=\"x\">#REF!</definedName>]]>Data!$A$1")})},
      {"a processing instruction holding a dead name",
       workbook({"<?pi > <definedName name=\"x\">#REF!</definedName> ?>"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = remove_dead_defined_names(c.text);
    ASSERT_TRUE(out);
    // An empty optional, not an error, marks text left as it was.
    EXPECT_FALSE(*out);
  }
}

TEST(DefinedNames, TextsTheScannerRefuses) {
  struct Case {
    std::string text, error;
  };
  // Each error names what was left open. In the last case the definedNames block is never closed
  // before the workbook ends, so the element is unterminated.
  const Case cases[] = {
      {kWorkbookHead + "<!-- never closed", "unterminated XML comment"},
      {kWorkbookHead + "<?pi", "unterminated XML prologue"},
      {kWorkbookHead + R"(<definedNames><definedName name="a>)", "unterminated XML tag"},
      {workbook({R"(<definedName name="A">#REF!)"}), "unterminated element in the workbook part"},
      {kWorkbookHead + "<definedNames><definedName name=\"A\">#REF!</definedName>" + kWorkbookTail,
       "unterminated element in the workbook part"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(test::outcome(remove_dead_defined_names(c.text)), "Package: " + c.error);
  }
}

TEST(DefinedNames, ValuesAreEveryNameAsWrittenWithItsKey) {
  // Built-in names and names of a sheet are listed too; names are keyed lower-cased and
  // values stay as written.
  const std::string text =
      workbook({name(R"(name="Live")", "Data!$A$1"), name(R"(name="_xlnm.Print_Area" localSheetId="0")", "#REF!"),
                name(R"(name="RATE" localSheetId="0")", "'R&amp;D'!$B$1"), R"(<definedName name="Empty"/>)"});
  // Keys are lower-cased while values keep their bytes, so "&amp;" is not resolved. An empty
  // element lists an empty value.
  auto values = defined_name_values(text);
  ASSERT_TRUE(values) << values.error().display();
  EXPECT_EQ(*values,
            (std::vector<DefinedNameValue>{
                {"live", "Data!$A$1"}, {"_xlnm.print_area", "#REF!"}, {"rate", "'R&amp;D'!$B$1"}, {"empty", ""}}));
  // Listing uses the same scanner, so it refuses the same unterminated text.
  EXPECT_EQ(test::outcome(defined_name_values(workbook({R"(<definedName name="A">#REF!)"}))),
            "Package: unterminated element in the workbook part");
}

TEST(DefinedNames, PlansOneReplacementOfTheWorkbookPartAsStored) {
  std::string text = workbook({name(R"(name="A")", "#REF!"), name(R"(name="B")", "Data!A1")});
  PlanInputs in;
  in.package.workbook_part = "xl/Workbook.xml";
  // The part is taken from the name the package records, here with a capital W, and the
  // replacement keeps that spelling.
  in.add_kept_part("xl/Workbook.xml", "workbook", text);
  auto edits = plan_defined_names(in.context());
  ASSERT_TRUE(edits);
  ASSERT_EQ(test::edit_summaries(*edits), (std::vector<std::string>{"ReplacePart xl/Workbook.xml"}));
  // The replacement bytes are the scanner's output, so only B remains.
  EXPECT_EQ(std::get<ReplacePart>(edits->front()).bytes, workbook({name(R"(name="B")", "Data!A1")}));
}

TEST(DefinedNames, WorkbookPartsPassedOver) {
  std::string text = workbook({name(R"(name="A")", "#REF!")});
  struct Case {
    const char* name;
    std::optional<std::string> kept;
    uint64_t limit;
  };
  const Case cases[] = {
      {"not kept", std::nullopt, 1 << 20},
      {"too long", text, text.size() - 1},
      {"not UTF-8", text + "\xc0", 1 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlanInputs in;
    in.package.workbook_part = "xl/workbook.xml";
    // A limit one byte below the text's size is already enough to pass the part over.
    in.limits.max_workbook_part_bytes = c.limit;
    if (c.kept) in.keep("xl/workbook.xml", *c.kept);
    auto edits = plan_defined_names(in.context());
    ASSERT_TRUE(edits);
    // Each case yields no edit rather than an error.
    EXPECT_TRUE(edits->empty());
  }
}

TEST(DefinedNames, AHugeWorkbookPartIsScannedWithoutHoldingItsTags) {
  // A character data section holding 32 MiB of tiny tags, which the scanner reads as
  // tags: a list of all of them would take ten times the text.
  constexpr size_t kFiller = 32u << 20;
  const std::string dead = name(R"(name="A")", "#REF!"), live = name(R"(name="B")", "Data!A1");
  // The run may use three times the filler in address space. The input and its output copy each
  // take about one filler of that.
  EXPECT_TRUE(test::runs_within_address_space(3 * kFiller, [&] {
    const std::string before = workbook({dead, live}), after = workbook({live});
    std::string text = before;
    text.reserve(before.size() + kFiller + 64);
    text += "<extLst><![CDATA[";
    while (text.size() < kFiller) text += "<a>";
    text += "]]></extLst>";
    // filler is everything appended after the original workbook text, so the checks prove the
    // output is the trimmed workbook followed by those bytes unchanged.
    const std::string_view filler = std::string_view(text).substr(before.size());
    auto out = remove_dead_defined_names(text);
    return out && *out && (*out)->size() == after.size() + filler.size() && (*out)->starts_with(after) &&
           (*out)->ends_with(filler);
  }));
}

}  // namespace
}  // namespace corvane
