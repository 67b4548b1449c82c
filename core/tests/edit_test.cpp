#include "edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

// A workbook may plan tens of thousands of edits (three for every part removed), so an
// edit of any kind costs about what its largest plain alternative does: the worksheet
// plan, many times larger, lives on the heap.
TEST(Edit, TakesNoMoreRoomThanItsTextEdits) {
  EXPECT_LE(sizeof(Edit), sizeof(SetRootAttribute) + 16);
  EXPECT_LE(sizeof(WorksheetEdit), 2 * sizeof(void*));
}

TEST(Edit, CopiesAndMovesAWorksheetPlanAsAValue) {
  WorksheetEditPlan plan;
  plan.part_name = "xl/worksheets/sheet1.xml";
  plan.last_row = 40;
  plan.column_hoist = {{3, 7}};
  Edit original = WorksheetEdit{plan};
  Edit copy = original;
  std::get<WorksheetEdit>(copy).plan->last_row = 12;
  EXPECT_EQ(std::get<WorksheetEdit>(original).plan->last_row, 40u);
  EXPECT_EQ(edit_part_name(copy), "xl/worksheets/sheet1.xml");

  std::vector<Edit> edits;
  edits.push_back(std::move(original));
  const WorksheetEditPlan& moved = *std::get<WorksheetEdit>(edits.front()).plan;
  EXPECT_EQ(moved.last_row, 40u);
  EXPECT_EQ(moved.column_hoist, (std::map<uint32_t, uint32_t>{{3, 7}}));
  EXPECT_EQ(edit_part_name(edits.front()), "xl/worksheets/sheet1.xml");
}

}  // namespace
}  // namespace corvane
