/*
 * Tests plan_pivot_cache_records, which decides for each pivot cache definition whether its
 * records part may be dropped so a refresh rebuilds it. PivotWorkbook holds one baseline workbook
 * as editable XML fragments. A case changes a field, then add_to writes the workbook, the table,
 * the sheets, the definition, its relationships and its records part into PlanInputs. The plan is
 * compared with the seven edits of seven_edits or with none. The rows pin down which sources count
 * as this workbook's own and how tag attributes are read.
 */
#include "reductions/pivot_cache_records.h"

#include <gtest/gtest.h>

#include "package/relationships.h"
#include "support/plan_inputs.h"

namespace corvane {
namespace {

using test::edit_summaries;
using test::PlanInputs;
using Lines = std::vector<std::string>;

// A workbook with the worksheets "Data" and "Other & Co", the chartsheet "Chart1", a
// defined name, a table and one pivot cache.
struct PivotWorkbook {
  // Chart1 is a chartsheet through rId4; no entry uses rId3 or lists sheet3.xml.
  std::string workbook_sheets =
      R"(<sheet name="Data" sheetId="1" r:id="rId1"/><sheet name="Other &amp; Co" sheetId="2" r:id="rId2"/>)"
      R"(<sheet name="Chart1" sheetId="3" r:id="rId4"/>)";
  // rId2 targets an absolute path, which must still resolve to sheet2.xml for the "Other & Co"
  // rows to pass.
  std::string workbook_relationships =
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
      R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/sheet2.xml"/>)"
      R"(<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet" Target="chartsheets/sheet1.xml"/>)";
  // r:id ties the definition to its records; "records already gone" drops it and recordCount, and
  // the edits set saveData and refreshOnLoad and remove both.
  std::string root_attributes = R"( r:id="rId1" refreshOnLoad="0" recordCount="8")";
  std::string source_type = R"( type="worksheet")";
  std::string worksheet_source = R"(<worksheetSource ref="A1:C9" sheet="Data"/>)";
  // Empty means unprefixed; the "prefixed elements" row sets "x:".
  std::string prefix;  // element prefix in the definition
  // When reset, the relationships part is still written, but with no Relationship element.
  std::optional<std::string> relationship =
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/pivotCacheRecords" Target="pivotCacheRecords1.xml"/>)";
  // Kind registered for the records part; any other kind makes the target no records part.
  std::string records_kind = "pivot_cache_records";
  std::string defined_names = R"(<definedName name="SourceRange">Data!$A$1:$C$9</definedName>)";
  // A worksheetSource name matches displayName "Sales", as the table rows use, not name "Table1".
  std::string table = R"(<table id="1" name="Table1" displayName="Sales" ref="A1:C9"/>)";
  // The sheet whose relationships hold the table's, and that relationship.
  std::string table_sheet = "xl/worksheets/sheet1.xml";
  // When reset, the sheet's relationships part holds nothing, so no sheet holds the table.
  std::optional<std::string> table_relationship =
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/table" Target="../tables/table1.xml"/>)";

  // Declaration, then a root in the main and relationships namespaces carrying root_attributes, a
  // cacheSource of source_type around worksheet_source, and an empty cacheFields, every element
  // name led by prefix.
  std::string definition() const {
    const std::string& p = prefix;
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           "\n<" +
           p +
           R"(pivotCacheDefinition xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
           R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")" +
           root_attributes + "><" + p + "cacheSource" + source_type + ">" + worksheet_source + "</" + p +
           "cacheSource><" + p + "cacheFields count=\"0\"/></" + p + "pivotCacheDefinition>";
  }

  // n numbers the definition, its relationships and its records part. The workbook relationships,
  // the sheets and the table sheet's relationships go in only when n is 1, so several calls add
  // them once if one of them uses 1.
  void add_to(PlanInputs& in, int n = 1) const {
    std::string k = std::to_string(n);
    in.package.workbook_part = "xl/workbook.xml";
    in.add_kept_part("xl/workbook.xml", "workbook",
                     R"(<workbook xmlns:r="r"><sheets>)" + workbook_sheets + "</sheets><definedNames>" + defined_names +
                         "</definedNames></workbook>");
    in.keep("xl/tables/table1.xml", table);
    if (n == 1) {
      in.keep("xl/_rels/workbook.xml.rels", "<Relationships>" + workbook_relationships + "</Relationships>");
      in.add_part("xl/worksheets/sheet1.xml", "worksheet");
      in.add_part("xl/worksheets/sheet2.xml", "worksheet");
      in.add_part("xl/worksheets/sheet3.xml", "worksheet");  // listed by no sheet entry
      in.add_part("xl/chartsheets/sheet1.xml", "chart");
      // relationships_part_name gives the relationships part of table_sheet, so changing
      // table_sheet moves which sheet holds the table.
      in.keep(relationships_part_name(table_sheet),
              "<Relationships>" + table_relationship.value_or("") + "</Relationships>");
    }
    in.add_kept_part("xl/pivotCache/pivotCacheDefinition" + k + ".xml", "pivot_cache_definition", definition());
    // The rels part uses the package relationships namespace; its records target is then made to
    // match n.
    std::string rels =
        R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    if (relationship) {
      std::string r = *relationship;
      // 22 is the length of "pivotCacheRecords1.xml"; a target spelled otherwise, as in the
      // letter-case row, is left unchanged.
      size_t at = r.find("pivotCacheRecords1.xml");
      if (at != std::string::npos) r.replace(at, 22, "pivotCacheRecords" + k + ".xml");
      rels += r;
    }
    rels += "</Relationships>";
    in.keep("xl/pivotCache/_rels/pivotCacheDefinition" + k + ".xml.rels", rels);
    // Registered by kind only, with no content.
    in.add_part("xl/pivotCache/pivotCacheRecords" + k + ".xml", records_kind);
  }
};

// Three edits remove the records part, its override and relationships to it, then four reset the
// definition's root; id_attribute is the id attribute's name as written in that root.
Lines seven_edits(int n = 1, std::string id_attribute = "r:id") {
  std::string k = std::to_string(n);
  std::string records = "xl/pivotCache/pivotCacheRecords" + k + ".xml";
  std::string definition = "xl/pivotCache/pivotCacheDefinition" + k + ".xml";
  return {"RemovePart " + records,
          "DropContentTypeOverride " + records,
          "DropRelationshipsTo " + records,
          "SetRootAttribute " + definition + " saveData=0",
          "SetRootAttribute " + definition + " refreshOnLoad=1",
          "RemoveRootAttribute " + definition + " " + id_attribute,
          "RemoveRootAttribute " + definition + " recordCount"};
}

// Rows here vary how the source names its origin, how the definition's relationships lead to the
// records, and how tag text is parsed.
TEST(PivotCacheRecords, WhichCachesComeFromThisWorkbook) {
  struct Case {
    const char* name;
    void (*change)(PivotWorkbook&);
    bool treated;
  };
  // Each change alters one thing from the baseline, a sheet range on "Data"; treated says whether
  // all seven edits are expected.
  const Case cases[] = {
      {"a sheet of this workbook", [](PivotWorkbook&) {}, true},
      {"a relationship id: another workbook",
       [](PivotWorkbook& w) { w.worksheet_source = R"(<worksheetSource ref="A1:C9" sheet="Data" r:id="rId9"/>)"; },
       false},
      {"a table", [](PivotWorkbook& w) { w.worksheet_source = R"(<worksheetSource name="Sales"/>)"; }, true},
      {"a defined name", [](PivotWorkbook& w) { w.worksheet_source = R"(<worksheetSource name="SourceRange"/>)"; },
       true},
      {"a name that is neither", [](PivotWorkbook& w) { w.worksheet_source = R"(<worksheetSource name="Nope"/>)"; },
       false},
      {"an unknown sheet beside a known name",
       [](PivotWorkbook& w) { w.worksheet_source = R"(<worksheetSource sheet="Missing" name="SourceRange"/>)"; },
       false},
      {"neither sheet nor name", [](PivotWorkbook& w) { w.worksheet_source = R"(<worksheetSource ref="A1:C9"/>)"; },
       false},
      {"no worksheet source", [](PivotWorkbook& w) { w.worksheet_source = ""; }, false},
      {"an external source", [](PivotWorkbook& w) { w.source_type = R"( type="external")"; }, false},
      {"a consolidation", [](PivotWorkbook& w) { w.source_type = R"( type="consolidation")"; }, false},
      {"no source type", [](PivotWorkbook& w) { w.source_type = ""; }, false},
      {"records already gone", [](PivotWorkbook& w) { w.root_attributes = R"( refreshOnLoad="1")"; }, false},
      {"no relationships part", [](PivotWorkbook& w) { w.relationship.reset(); }, false},
      {"another relationship id",
       [](PivotWorkbook& w) { w.relationship = R"(<Relationship Id="rId2" Target="pivotCacheRecords1.xml"/>)"; },
       false},
      {"a target outside the package",
       [](PivotWorkbook& w) { w.relationship = R"(<Relationship Id="rId1" Target="../../../records.xml"/>)"; }, false},
      {"a target that is not a records part", [](PivotWorkbook& w) { w.records_kind = "other"; }, false},
      {"a target in other letter case",
       [](PivotWorkbook& w) { w.relationship = R"(<Relationship Target="PIVOTCACHERECORDS1.XML" Id="rId1"/>)"; }, true},
      {"prefixed elements",
       [](PivotWorkbook& w) {
         // The prefix covers the definition's own elements; worksheetSource is supplied whole, so
         // it takes "x:" here too.
         w.prefix = "x:";
         w.worksheet_source = R"(<x:worksheetSource ref="A1:C9" sheet="Data"/>)";
       },
       true},
      {"a prefixed attribute does not stand for sheet",
       [](PivotWorkbook& w) { w.worksheet_source = R"(<worksheetSource x:sheet="Data"/>)"; }, false},
      {"blanks around the equals sign",
       [](PivotWorkbook& w) { w.worksheet_source = "<worksheetSource ref = 'A1:C9' sheet = 'Data'/>"; }, true},
      {"names compare as written",
       [](PivotWorkbook& w) { w.worksheet_source = R"(<worksheetSource ref="A1:C9" sheet="Other &amp; Co"/>)"; }, true},
      {"a differently written name",
       [](PivotWorkbook& w) { w.worksheet_source = R"(<worksheetSource ref="A1:C9" sheet="Other &#38; Co"/>)"; },
       false},
      // A ">" inside a value does not end the tag before the relationship id after it.
      {"a relationship id after a value holding \">\"",
       [](PivotWorkbook& w) {
         // The r:id marks the source as another workbook's, so this row passes only if the tag is
         // read past the quoted ">".
         w.worksheet_source = R"(<worksheetSource ref="A1:C9" sheet="Data" note=">" r:id="rId9"/>)";
       },
       false},
      // A sheet or a name inside a comment of the workbook is none.
      {"a sheet listed only in a comment",
       [](PivotWorkbook& w) {
         w.workbook_sheets += R"(<!-- <sheet name="Ghost" sheetId="3" r:id="rId3"/> -->)";
         // Ghost has no live sheet entry, since its only entry sits inside the comment.
         w.worksheet_source = R"(<worksheetSource ref="A1:C9" sheet="Ghost"/>)";
       },
       false},
      // A source name whose target was deleted: the records are the only copy of the data.
      {"a defined name holding #REF!",
       [](PivotWorkbook& w) {
         w.defined_names = R"(<definedName name="SourceRange">#REF!</definedName>)";
         w.worksheet_source = R"(<worksheetSource name="SourceRange"/>)";
       },
       false},
      {"a defined name holding nothing but #REF!",
       [](PivotWorkbook& w) {
         // Both ends of the range are dead although the sheet name is live.
         w.defined_names = R"(<definedName name="SourceRange">'Data'!$#REF!:$#REF!</definedName>)";
         w.worksheet_source = R"(<worksheetSource name="SourceRange"/>)";
       },
       false},
      {"a dead defined name of a sheet beside a live one",
       [](PivotWorkbook& w) {
         // Uppercase SOURCERANGE scoped to sheet 0 is expected to count as the same name, so its
         // dead definition blocks the cache.
         w.defined_names += R"(<definedName name="SOURCERANGE" localSheetId="0">Data!#REF!</definedName>)";
         w.worksheet_source = R"(<worksheetSource name="SourceRange"/>)";
       },
       false},
      {"a defined name that uses #REF! in a formula",
       [](PivotWorkbook& w) {
         // A #REF! anywhere in the formula text blocks the cache.
         w.defined_names = R"(<definedName name="SourceRange">OFFSET(#REF!,0,0)</definedName>)";
         w.worksheet_source = R"(<worksheetSource name="SourceRange"/>)";
       },
       false},
      {"another defined name is dead",
       [](PivotWorkbook& w) {
         // A dead name the source does not use leaves the cache treated.
         w.defined_names += R"(<definedName name="Gone">#REF!</definedName>)";
         w.worksheet_source = R"(<worksheetSource name="SourceRange"/>)";
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh workbook and fresh inputs per row keep one row's change from reaching the next.
    PivotWorkbook w;
    c.change(w);
    PlanInputs in;
    w.add_to(in);
    // Either every one of the seven edits or none; no row expects only part of them.
    EXPECT_EQ(edit_summaries(plan_pivot_cache_records(in.context())), c.treated ? seven_edits() : Lines{});
  }
}

// The records go only when a refresh can rebuild them: the source is a plain range on a
// sheet of this workbook, or a name whose every definition is one, with no "#REF!" and
// nothing of another workbook anywhere in it.
TEST(PivotCacheRecords, OnlyARangeOfThisWorkbookLosesItsRecords) {
  struct Case {
    const char* name;
    std::string worksheet_source;
    std::string defined_names;  // beside the sheets "Data" and "Other & Co"
    bool treated;
  };
  const std::string by_name = R"(<worksheetSource name="SourceRange"/>)";
  // Builds one SourceRange definition; attributes adds text such as localSheetId inside its tag.
  auto source_range = [](std::string value, std::string attributes = "") {
    return R"(<definedName name="SourceRange")" + attributes + ">" + value + "</definedName>";
  };
  // By these rows, a name must resolve to one rectangular range, whole rows or columns allowed, on
  // one listed worksheet, with a sheet prefix, no function, no workbook reference and no #REF!. A
  // source with both a sheet range and a name fails if the name does.
  const Case cases[] = {
      // What Excel leaves of a name whose sheet was deleted.
      {"a name on a deleted sheet", by_name, source_range("#REF!$A$1:$B$101"), false},
      {"a dynamic range on a deleted sheet", by_name, source_range("OFFSET(#REF!$A$1,0,0,COUNTA(#REF!$A:$A),2)"),
       false},
      // The rows were deleted; the sheet is still there.
      {"a deleted range on a sheet that exists", R"(<worksheetSource ref="#REF!" sheet="Data"/>)", "", false},
      {"a name into another workbook", by_name, source_range("[1]Data!$A$1:$B$101"), false},
      {"a name into another workbook by its file", by_name, source_range("'[Book2.xlsx]Data'!$A$1:$B$101"), false},
      {"a name on a sheet this workbook lacks", by_name, source_range("Gone!$A$1:$B$101"), false},
      {"a dynamic range on a sheet that exists", by_name, source_range("OFFSET(Data!$A$1,0,0,COUNTA(Data!$A:$A),2)"),
       false},
      {"a name of two ranges", by_name, source_range("Data!$A$1:$A$9,Data!$C$1:$C$9"), false},
      {"a name across sheets", by_name, source_range("Data:Other!$A$1:$B$9"), false},
      {"a name without a sheet", by_name, source_range("$A$1:$B$9"), false},
      {"a name with a dead end", by_name, source_range("Data!$A$1:#REF!"), false},
      {"a range of whole columns", by_name, source_range("Data!$A:$C"), true},
      {"a range of whole rows", by_name, source_range("Data!$1:$9"), true},
      {"a quoted sheet with a reference in its name", by_name, source_range("'Other &amp; Co'!A1:C9"), true},
      // References are replaced once: this names a sheet "Other &amp; Co", which there is not.
      {"a sheet name whose reference is written out", by_name, source_range("'Other &amp;amp; Co'!A1:C9"), false},
      {"a sheet's name beside the workbook's, both live", by_name,
       source_range("Data!$A$1:$C$9") + source_range("Data!$A$1:$C$5", R"( localSheetId="0")"), true},
      {"a sheet's name into another workbook beside a live one", by_name,
       source_range("Data!$A$1:$C$9") + source_range("[1]Data!$A$1:$C$5", R"( localSheetId="0")"), false},
      {"a sheet but no range", R"(<worksheetSource sheet="Data"/>)", "", false},
      {"a range on a sheet beside a name on a deleted sheet",
       R"(<worksheetSource ref="A1:C9" sheet="Data" name="SourceRange"/>)", source_range("#REF!$A$1:$B$101"), false},
      {"a range that is not plain", R"(<worksheetSource ref="A1:C9,E1:E9" sheet="Data"/>)", "", false},
      {"a range of this workbook", R"(<worksheetSource ref="A1:C9" sheet="Data"/>)", "", true},
      {"a range of another worksheet of this workbook", R"(<worksheetSource ref="A1:C9" sheet="Other &amp; Co"/>)", "",
       true},
      // A chartsheet holds no cells a refresh could read.
      {"a range on a chartsheet", R"(<worksheetSource ref="A1:C9" sheet="Chart1"/>)", "", false},
      {"a name on a chartsheet", by_name, source_range("Chart1!$A$1:$C$9"), false},
      {"a relationship id with a blank before its equals sign",
       R"(<worksheetSource ref="A1:C9" sheet="Data" r:id ="rId9"/>)", "", false},
      {"a relationship id with a line break before its equals sign",
       "<worksheetSource ref=\"A1:C9\" sheet=\"Data\" r:id\n=\"rId9\"/>", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PivotWorkbook w;
    // Both fields are replaced outright, so each row's definitions stand alone beside the fixed
    // sheet list.
    w.worksheet_source = c.worksheet_source;
    // An empty string leaves the definedNames element with no definition.
    w.defined_names = c.defined_names;
    PlanInputs in;
    w.add_to(in);
    EXPECT_EQ(edit_summaries(plan_pivot_cache_records(in.context())), c.treated ? seven_edits() : Lines{});
  }
}

// A table lies in this workbook when a sheet holds it and its range is a plain one.
TEST(PivotCacheRecords, ATableLosesItsRecordsOnlyOnASheet) {
  struct Case {
    const char* name;
    void (*change)(PivotWorkbook&);
    bool treated;
  };
  // A table counts only when it has a ref and its relationship sits on a worksheet that a sheet
  // entry lists; sheet3 is unlisted and the chartsheet holds no cells. A sheet-scoped dead name
  // spelled "SALES" also blocks it.
  const Case cases[] = {
      {"a table of a sheet", [](PivotWorkbook&) {}, true},
      {"a table no sheet holds", [](PivotWorkbook& w) { w.table_relationship.reset(); }, false},
      {"a table of a worksheet no sheet entry lists",
       [](PivotWorkbook& w) { w.table_sheet = "xl/worksheets/sheet3.xml"; }, false},
      {"a table of a chartsheet", [](PivotWorkbook& w) { w.table_sheet = "xl/chartsheets/sheet1.xml"; }, false},
      {"a table of the other worksheet", [](PivotWorkbook& w) { w.table_sheet = "xl/worksheets/sheet2.xml"; }, true},
      {"a table without a range",
       [](PivotWorkbook& w) { w.table = R"(<table id="1" name="Table1" displayName="Sales"/>)"; }, false},
      {"a table beside a dead name of its name",
       [](PivotWorkbook& w) { w.defined_names = R"(<definedName name="SALES" localSheetId="0">#REF!</definedName>)"; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PivotWorkbook w;
    // The source names the table by its displayName.
    w.worksheet_source = R"(<worksheetSource name="Sales"/>)";
    c.change(w);
    PlanInputs in;
    w.add_to(in);
    EXPECT_EQ(edit_summaries(plan_pivot_cache_records(in.context())), c.treated ? seven_edits() : Lines{});
  }
}

// With the defined-names reduction selected as well, the dead name goes and the cache
// over it stays as it was.
TEST(PivotCacheRecords, ACacheOverANameTheDefinedNamesReductionRemovesStays) {
  PivotWorkbook w;
  w.defined_names = R"(<definedName name="SourceRange">Data!#REF!</definedName>)";
  w.worksheet_source = R"(<worksheetSource name="SourceRange"/>)";
  PlanInputs in;
  w.add_to(in);
  // plan_reductions returns a result that holds edits or an error; ASSERT_TRUE stops the test and
  // prints error().display() when planning fails.
  auto planned = plan_reductions(in.context(), {ReductionId::DefinedNames, ReductionId::PivotCacheRecords});
  ASSERT_TRUE(planned) << planned.error().display();
  // Only the rewritten workbook is expected: with the name removed, no records edit appears.
  EXPECT_EQ(edit_summaries(planned->edits), Lines{"ReplacePart xl/workbook.xml"});
}

TEST(PivotCacheRecords, TheRelationshipIdAttributeIsRemovedByItsWrittenName) {
  PivotWorkbook w;
  // The id attribute carries prefix "rel", bound by its own declaration; the expected removal
  // names "rel:id" as written, not "r:id".
  w.root_attributes = R"( xmlns:rel="r" refreshOnLoad="0" rel:id="rId1")";
  PlanInputs in;
  w.add_to(in);
  EXPECT_EQ(edit_summaries(plan_pivot_cache_records(in.context())), seven_edits(1, "rel:id"));
}

TEST(PivotCacheRecords, TwoCachesGiveFourteenEditsInPackageOrder) {
  PlanInputs in;
  PivotWorkbook w;
  // Cache 2 is added before cache 1 and its edits come first, so the order follows the package,
  // not the number.
  w.add_to(in, 2);
  w.add_to(in, 1);
  Lines expected = seven_edits(2);
  Lines second = seven_edits(1);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(edit_summaries(plan_pivot_cache_records(in.context())), expected);
}

TEST(PivotCacheRecords, NothingWithoutCaches) {
  PlanInputs in;
  // A workbook with no pivot cache definition gives no edits.
  in.add_part("xl/workbook.xml", "workbook");
  EXPECT_TRUE(plan_pivot_cache_records(in.context()).empty());
}

}  // namespace
}  // namespace corvane
