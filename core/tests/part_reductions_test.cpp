// The reductions that plan by rule alone: calc-chain, data-model, empty-strings and
// external-links.
#include <gtest/gtest.h>

#include "support/plan_inputs.h"
#include "transforms/calc_chain.h"
#include "transforms/data_model.h"
#include "transforms/empty_strings.h"
#include "transforms/external_links.h"

namespace corvane {
namespace {

using test::edit_summaries;
using test::PlanInputs;
using Lines = std::vector<std::string>;

// Only xl/calcChain.xml at that exact path counts, matched without regard to letter case, and the
// edits name it as stored, "XL/CalcChain.xml". A ".bak" suffix, a subfolder or the package root
// gives no edits. Each match yields removal, override drop and relationship drop, in that order.
TEST(CalcChain, FindsTheChainInAnyLetterCaseAndKeepsItsStoredName) {
  struct Case {
    std::vector<std::string> members;
    Lines expected;
  };
  const Case cases[] = {
      {{"xl/workbook.xml", "XL/CalcChain.xml"},
       {"RemovePart XL/CalcChain.xml", "DropContentTypeOverride XL/CalcChain.xml",
        "DropRelationshipsTo XL/CalcChain.xml"}},
      {{"xl/calcChain.xml.bak", "xl/calc/calcChain.xml", "calcChain.xml"}, {}},
      {{"xl/workbook.xml"}, {}},
  };
  for (const Case& c : cases) {
    PlanInputs in;
    for (const auto& m : c.members) in.add_part(m);
    EXPECT_EQ(edit_summaries(plan_calc_chain(in.context())), c.expected);
  }
}

TEST(CalcChain, SkipsADirectoryOfThatName) {
  PlanInputs in;
  // A directory entry with the chain's name is not a part, so nothing is planned.
  in.add_directory("xl/calcChain.xml");
  EXPECT_TRUE(plan_calc_chain(in.context()).empty());
}

// Expected: each part under "xl/model/" in any letter case, subfolders included, gets the three
// removal edits in the order added; the directory entry, "xl/models/" and a bare "xl/model" part
// are skipped.
TEST(DataModel, RemovesEveryMemberOfTheFolderInTableOrder) {
  PlanInputs in;
  in.add_directory("xl/model/");
  in.add_part("xl/model/item.data");
  in.add_part("xl/models/item.data");
  in.add_part("XL/Model/sub/part.bin");
  in.add_part("xl/model");
  EXPECT_EQ(edit_summaries(plan_data_model(in.context())),
            (Lines{"RemovePart xl/model/item.data", "DropContentTypeOverride xl/model/item.data",
                   "DropRelationshipsTo xl/model/item.data", "RemovePart XL/Model/sub/part.bin",
                   "DropContentTypeOverride XL/Model/sub/part.bin", "DropRelationshipsTo XL/Model/sub/part.bin"}));
}

TEST(DataModel, NothingWithoutTheFolder) {
  PlanInputs in;
  in.add_part("xl/workbook.xml");
  EXPECT_TRUE(plan_data_model(in.context()).empty());
}

// One plan per sheet whose scan saw a cell to drop; a sheet without one is copied like
// any other member, and a sheet whose rows and cells may not be dropped is left alone.
TEST(EmptyStrings, PlansOnlySheetsWithAnEmptyStringCellToDrop) {
  WorksheetScan strings;
  strings.empty_string_cells = 2;
  strings.contentless_cells = 2;
  WorksheetScan only_contentless;
  only_contentless.contentless_cells = 4;
  // Copies keep the drop counts of "strings", so sheet4 and sheet5 each differ from sheet1 by one
  // position flag alone.
  WorksheetScan implied = strings;
  implied.implied_positions = 1;  // dropping a cell in front of one without a reference would move it
  WorksheetScan unordered = strings;
  unordered.unordered_positions = 1;  // a kept duplicate row could pass for the dropped one
  PlanInputs in;
  in.sheet_scans["xl/worksheets/sheet1.xml"] = strings;
  // sheet2 has no counts at all and sheet3 only contentless cells; neither is expected in the
  // plan.
  in.sheet_scans["xl/worksheets/sheet2.xml"] = WorksheetScan{};
  in.sheet_scans["xl/worksheets/sheet3.xml"] = only_contentless;
  in.sheet_scans["xl/worksheets/sheet4.xml"] = implied;
  in.sheet_scans["xl/worksheets/sheet5.xml"] = unordered;
  in.sheet_scans["xl/worksheets/sheet6.xml"] = strings;
  auto edits = plan_empty_strings(in.context());
  ASSERT_EQ(edit_summaries(edits),
            (Lines{"WorksheetEdit xl/worksheets/sheet1.xml", "WorksheetEdit xl/worksheets/sheet6.xml"}));
  // The ASSERT_EQ above guarantees two WorksheetEdit entries, so the std::get here meets no other
  // alternative; each plan is expected to set only the empty-string drop.
  for (const Edit& e : edits) {
    const WorksheetEditPlan& plan = *std::get<WorksheetEdit>(e).plan;
    EXPECT_TRUE(plan.drop_empty_strings);
    EXPECT_FALSE(plan.cf_merge || plan.used_range || plan.last_row || plan.last_column || plan.dimension ||
                 plan.dimension_without_empty_strings);
    EXPECT_TRUE(plan.column_hoist.empty());
  }
}

TEST(EmptyStrings, NoScansNoEdits) {
  PlanInputs in;
  EXPECT_TRUE(plan_empty_strings(in.context()).empty());
}

// A part is picked by the "xl/externalLinks/" folder in any letter case, or by an externalLink
// content type compared without case, as "Application/VND.ExternalLink+XML" shows. A relationships
// part is skipped even with that type or in that folder. Each pick gets one edit removing its
// sheetDataSet.
TEST(ExternalLinks, ByFolderOrContentTypeButNeverRelationshipsParts) {
  const std::string type = "application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml";
  PlanInputs in;
  in.add_part("xl/workbook.xml", "workbook", "application/vnd.ms-excel.sheet.macroEnabled.main+xml");
  in.add_part("xl/externalLinks/externalLink1.xml", "external_link", type);
  in.add_part("xl/externalLinks/_rels/externalLink1.xml.rels", "relationships",
              "application/vnd.openxmlformats-package.relationships+xml");
  in.add_part("xl/elsewhere/link.xml", "external_link", "Application/VND.ExternalLink+XML");
  in.add_part("XL/ExternalLinks/odd.bin", "other", "application/octet-stream");
  in.add_part("xl/other/_rels/x.externalLink.rels", "relationships", type);
  // The folder's directory entry is not expected to produce an edit.
  in.add_directory("xl/externalLinks/");
  EXPECT_EQ(edit_summaries(plan_external_links(in.context())),
            (Lines{"RemoveElements xl/externalLinks/externalLink1.xml sheetDataSet",
                   "RemoveElements xl/elsewhere/link.xml sheetDataSet",
                   "RemoveElements XL/ExternalLinks/odd.bin sheetDataSet"}));
}

TEST(ExternalLinks, NothingWithoutLinks) {
  PlanInputs in;
  // Only a workbook part, with no link by folder or by type.
  in.add_part("xl/workbook.xml", "workbook");
  EXPECT_TRUE(plan_external_links(in.context()).empty());
}

}  // namespace
}  // namespace corvane
