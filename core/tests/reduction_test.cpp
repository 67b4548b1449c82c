/*
 * Checks how reductions are chosen, planned and credited. The table and the scan test are compared
 * with the registry's values. Planning is then driven through a table of fakes that count their
 * plan calls, so the tests can see which reductions ran, in what order, and where an error or a
 * stop cut planning short. Two tests use the real table on small package inputs. The attribution
 * tests build packages from member sizes alone and trace how a drop in compressed size is split
 * among the reductions that touched each part.
 */
#include "reductions/reduction.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/engine_support.h"
#include "support/plan_inputs.h"

namespace corvane {
namespace {

using test::edit_summaries;
using test::PlanInputs;

// Each slot of the table must hold the reduction with the slot's id, and it must be the same
// object that reduction() returns. Exactly the four reductions named below are planned from the
// worksheet scans.
TEST(ReductionTable, CarriesTheRegistryValuesInIdOrder) {
  const ReductionTable& table = reduction_table();
  for (ReductionId id : all_reduction_ids()) {
    const Reduction& r = *table[static_cast<size_t>(id)];
    SCOPED_TRACE(reduction_slug(id));
    EXPECT_EQ(r.id(), id);
    EXPECT_EQ(&reduction(id), &r);
    EXPECT_EQ(r.safety(), reduction_safety(id));
    EXPECT_EQ(r.description(), reduction_description(id));
    bool scan = id == ReductionId::ConditionalFormats || id == ReductionId::UsedRange ||
                id == ReductionId::EmptyStrings || id == ReductionId::UsedRangeAggressive;
    EXPECT_EQ(r.needs_sheet_scan(), scan);
  }
}

// The six-id selection holds every reduction that needs no scan, so it stays false. One scan
// reduction is enough to make a selection true, and the default selection holds four of them.
TEST(AnyNeedsSheetScan, AnswersForTheSelection) {
  struct Case {
    ReductionSet selection;
    bool expected;
  };
  const Case cases[] = {
      {{}, false},
      {{ReductionId::CalcChain, ReductionId::Shapes, ReductionId::DefinedNames, ReductionId::ExternalLinks,
        ReductionId::PivotCacheRecords, ReductionId::DataModel},
       false},
      {{ReductionId::CalcChain, ReductionId::EmptyStrings}, true},
      {{ReductionId::UsedRangeAggressive}, true},
      {{ReductionId::ConditionalFormats}, true},
      {default_reductions(), true},
  };
  for (const Case& c : cases) EXPECT_EQ(any_needs_sheet_scan(c.selection), c.expected);
}

// A stand-in reduction that records how often it was planned.
class FakeReduction final : public Reduction {
 public:
  // Takes its safety and description from the registry, so the fake passes for the real reduction
  // of the same id; only the scan flag is given.
  FakeReduction(ReductionId id, bool needs_scan) : id_(id), needs_scan_(needs_scan) {}
  ReductionId id() const override { return id_; }
  Safety safety() const override { return reduction_safety(id_); }
  std::string_view description() const override { return reduction_description(id_); }
  bool needs_sheet_scan() const override { return needs_scan_; }
  // Counts the call before anything else, so a failing plan is still counted. With an error set it
  // fails, and its edits are ignored.
  Result<std::vector<Edit>> plan(const PlanContext&) const override {
    ++calls;
    if (error) return fail(*error);
    return edits;
  }

  std::vector<Edit> edits;
  std::optional<CoreError> error;
  // Mutable because plan is const yet must record each call.
  mutable int calls = 0;

 private:
  ReductionId id_;
  bool needs_scan_;
};

// Holds one fake per id and a table pointing at them. The vector owns the fakes, so the table's
// raw pointers stay valid as long as the FakeTable lives.
struct FakeTable {
  std::vector<std::unique_ptr<FakeReduction>> fakes;
  ReductionTable table{};

  FakeTable() {
    for (ReductionId id : all_reduction_ids()) {
      fakes.push_back(std::make_unique<FakeReduction>(id, reduction_needs_sheet_scan(id)));
      // Both this slot and operator[] index by id, which relies on all_reduction_ids listing the
      // ids from zero in order.
      table[static_cast<size_t>(id)] = fakes.back().get();
    }
  }
  FakeReduction& operator[](ReductionId id) { return *fakes[static_cast<size_t>(id)]; }
  int calls_of(ReductionId id) { return (*this)[id].calls; }
};

// A worksheet edit that names only its part, which is enough for the edit summaries and the
// touched parts to be checked.
Edit worksheet_edit(std::string part) {
  WorksheetEditPlan plan;
  plan.part_name = std::move(part);
  return WorksheetEdit{std::move(plan)};
}

// Planning runs every reduction that can run, selected or not; the selection only filters the
// edits kept. Without scans the four scan reductions are skipped, so 6 of 10 plans run, even for
// the default selection that includes those four.
TEST(PlanReductions, PlansEveryReductionWhateverTheSelection) {
  struct Case {
    const char* name;
    bool with_scans;
    ReductionSet selection;
    int planned;  // reductions whose plan ran
  };
  const Case cases[] = {
      {"empty selection, scans", true, {}, 10},
      {"empty selection, no scans", false, {}, 6},
      {"all selected, no scans", false, default_reductions(), 6},
      {"one selected, scans", true, {ReductionId::Shapes}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTable fakes;
    // Every fake returns one edit, so an empty selection that yields no edits shows that
    // unselected edits are dropped, not that they were never made.
    for (ReductionId id : all_reduction_ids()) fakes[id].edits.push_back(RemovePart{"p"});
    PlanInputs in;
    // A single scan is enough for the scan reductions to be planned.
    if (c.with_scans) in.sheet_scans["xl/worksheets/sheet1.xml"] = WorksheetScan{};
    auto planned = plan_reductions(in.context(), c.selection, fakes.table);
    ASSERT_TRUE(planned);
    int calls = 0;
    for (ReductionId id : all_reduction_ids()) {
      calls += fakes.calls_of(id);
      // A reduction that needs the scan is passed over without one, selected or not.
      if (!c.with_scans && reduction_needs_sheet_scan(id)) {
        EXPECT_EQ(fakes.calls_of(id), 0);
      }
    }
    EXPECT_EQ(calls, c.planned);
    if (c.selection.empty()) {
      EXPECT_TRUE(planned->edits.empty());
      EXPECT_TRUE(planned->touched_parts.empty());
    }
  }
}

// Shapes is planned but not selected, so its drawing edit must not appear. Sheet1, edited by two
// reductions, is recorded with both ids.
TEST(PlanReductions, KeepsTheSelectedEditsInIdOrderAndRecordsTheirParts) {
  FakeTable fakes;
  std::vector<Edit> removal;
  // This expands to three edits, removing the part, its content type override and the
  // relationships to it, as the expected summaries show.
  append_part_removal(removal, "xl/calcChain.xml");
  fakes[ReductionId::CalcChain].edits = removal;
  fakes[ReductionId::ConditionalFormats].edits = {worksheet_edit("xl/worksheets/sheet1.xml")};
  fakes[ReductionId::Shapes].edits = {ReplacePart{"xl/drawings/drawing1.xml", "x"}};  // not selected
  fakes[ReductionId::EmptyStrings].edits = {worksheet_edit("xl/worksheets/sheet1.xml"),
                                            worksheet_edit("xl/worksheets/sheet2.xml")};
  PlanInputs in;
  in.sheet_scans["xl/worksheets/sheet1.xml"] = WorksheetScan{};

  // Selected out of order: the edits still come in id order.
  ReductionSet selection{ReductionId::EmptyStrings, ReductionId::CalcChain, ReductionId::ConditionalFormats};
  auto planned = plan_reductions(in.context(), selection, fakes.table);
  ASSERT_TRUE(planned);
  EXPECT_EQ(edit_summaries(planned->edits),
            (std::vector<std::string>{"RemovePart xl/calcChain.xml", "DropContentTypeOverride xl/calcChain.xml",
                                      "DropRelationshipsTo xl/calcChain.xml", "WorksheetEdit xl/worksheets/sheet1.xml",
                                      "WorksheetEdit xl/worksheets/sheet1.xml",
                                      "WorksheetEdit xl/worksheets/sheet2.xml"}));
  // Maps each part to the set of selected reductions whose edits name it.
  TouchedParts expected{
      {"xl/calcChain.xml", {ReductionId::CalcChain}},
      {"xl/worksheets/sheet1.xml", {ReductionId::ConditionalFormats, ReductionId::EmptyStrings}},
      {"xl/worksheets/sheet2.xml", {ReductionId::EmptyStrings}},
  };
  EXPECT_EQ(planned->touched_parts, expected);
}

// An error from an unselected reduction still fails the whole plan. DefinedNames comes before
// PivotCacheRecords in id order, so its error is returned and the later fake is never asked.
TEST(PlanReductions, FailsWithTheFirstPlanErrorSelectedOrNot) {
  FakeTable fakes;
  fakes[ReductionId::DefinedNames].error = package_error("unterminated XML tag");
  fakes[ReductionId::PivotCacheRecords].error = package_error("later");
  PlanInputs in;
  auto planned = plan_reductions(in.context(), {ReductionId::CalcChain}, fakes.table);
  ASSERT_FALSE(planned);
  EXPECT_EQ(planned.error().kind(), ErrorKind::Package);
  EXPECT_EQ(planned.error().text(), "unterminated XML tag");
  // Planning stops at the error.
  EXPECT_EQ(fakes.calls_of(ReductionId::PivotCacheRecords), 0);
}

// With a run, planning tests the stop before each reduction, as the long stages do at
// their heartbeats.
TEST(PlanReductions, AStopIsSeenBeforeAReductionIsPlanned) {
  // With the stop requested before planning, no fake is planned and the result is a Cancelled
  // error. Without it, the six reductions needing no scan are planned, since these inputs hold no
  // scans.
  for (bool stopped : {false, true}) {
    SCOPED_TRACE(stopped);
    FakeTable fakes;
    test::TestRun wb;
    if (stopped) wb.stop();
    PlanInputs in;
    in.run = &wb.ctx;
    auto planned = plan_reductions(in.context(), default_reductions(), fakes.table);
    int calls = 0;
    for (ReductionId id : all_reduction_ids()) calls += fakes.calls_of(id);
    EXPECT_EQ(planned.has_value(), !stopped);
    EXPECT_EQ(calls, stopped ? 0 : 6);
    if (!planned) {
      EXPECT_EQ(planned.error().kind(), ErrorKind::Cancelled);
    }
    EXPECT_EQ(wb.last_percent, 5);  // planning belongs to the stage that reads the workbook
  }
}

// Uses the real table: even with nothing selected, planning still reads the kept drawing, and the
// parse error of its unclosed comment becomes the plan's error.
TEST(PlanReductions, ADrawingNoReductionCanReadFailsTheWorkbookEvenUnselected) {
  PlanInputs in;
  in.add_part("xl/workbook.xml", "workbook");
  in.add_kept_part("xl/drawings/drawing1.xml", "drawing", "<xdr:wsDr><!-- never closed");
  auto planned = plan_reductions(in.context(), {});
  ASSERT_FALSE(planned);
  EXPECT_EQ(planned.error().text(), "unterminated XML comment");
}

// Real reductions: the upper-case calc chain name is carried through the edits unchanged. The
// external link is present but not selected, so it yields no edit, and sheet2's scan has no
// empty-string cells, so it yields none either.
TEST(PlanReductions, RealReductionsOnASmallWorkbook) {
  PlanInputs in;
  in.package.workbook_part = "xl/workbook.xml";
  in.add_part("xl/workbook.xml", "workbook");
  in.add_part("XL/CalcChain.xml", "calc_chain");
  in.add_part("xl/model/item.data", "data_model");
  in.add_part("xl/externalLinks/externalLink1.xml", "external_link");
  in.sheet_scans["xl/worksheets/sheet1.xml"].empty_string_cells = 1;
  in.sheet_scans["xl/worksheets/sheet2.xml"] = WorksheetScan{};  // nothing to drop: not planned
  auto planned =
      plan_reductions(in.context(), {ReductionId::CalcChain, ReductionId::EmptyStrings, ReductionId::DataModel});
  ASSERT_TRUE(planned);
  EXPECT_EQ(edit_summaries(planned->edits),
            (std::vector<std::string>{"RemovePart XL/CalcChain.xml", "DropContentTypeOverride XL/CalcChain.xml",
                                      "DropRelationshipsTo XL/CalcChain.xml", "WorksheetEdit xl/worksheets/sheet1.xml",
                                      "RemovePart xl/model/item.data", "DropContentTypeOverride xl/model/item.data",
                                      "DropRelationshipsTo xl/model/item.data"}));
  // The three parts are the calc chain, sheet1 and the data model item.
  EXPECT_EQ(planned->touched_parts.size(), 3u);
}

// Attribution.

// Members as (name, compressed size, decompressed size); the file's bytes are the sum of
// the compressed sizes, so the file saves what the members save.
struct Member {
  std::string name;
  // Bytes in the archive, the figure that file_bytes sums.
  uint64_t compressed = 0;
  uint64_t size = 0;
};

// The file size is only the sum of the compressed sizes, with no archive overhead, so the file's
// saving and the members' savings match exactly.
InspectedPackage package_of(const std::vector<Member>& members) {
  InspectedPackage p;
  for (const Member& m : members) {
    PartEntry e;
    e.name = m.name;
    e.compressed_size = m.compressed;
    e.size = m.size;
    p.parts.push_back(e);
    p.file_bytes += m.compressed;
  }
  return p;
}

// Members compressed ten to one on both sides: their edits account for all they save.
InspectedPackage deflated(std::vector<std::pair<std::string, uint64_t>> members) {
  std::vector<Member> all;
  // Decompressed size is ten times compressed on both sides, so the share of text removed equals
  // the share of compressed size saved.
  for (auto& [name, compressed] : members) all.push_back({name, compressed, compressed * 10});
  return package_of(all);
}

// Sheet1 drops 10001 − 4000 = 6001 bytes. Split evenly, that is 3000 each with 1 left over, which
// goes to ConditionalFormats, the lower id.
TEST(AttributeSavings, WorkedExampleSplitsTheRemainderToTheLowestId) {
  auto source = deflated({{"xl/worksheets/sheet1.xml", 10'001}});
  auto candidate = deflated({{"xl/worksheets/sheet1.xml", 4'000}});
  TouchedParts touched{{"xl/worksheets/sheet1.xml", {ReductionId::ConditionalFormats, ReductionId::EmptyStrings}}};
  EXPECT_EQ(attribute_savings(source, candidate, touched),
            (std::vector<ReductionSaving>{{ReductionId::ConditionalFormats, 3'001},
                                          {ReductionId::EmptyStrings, 3'000}}));
}

TEST(AttributeSavings, Cases) {
  using S = std::vector<ReductionSaving>;
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, uint64_t>> source, candidate;
    TouchedParts touched;
    S expected;
  };
  const ReductionId cf = ReductionId::ConditionalFormats, es = ReductionId::EmptyStrings, cc = ReductionId::CalcChain,
                    sh = ReductionId::Shapes;
  // Traces: the removed part c credits its whole 700. In the last-but-one case, d saves 60 for
  // Shapes and s saves 10, split 5 and 5, so Shapes totals 65. Source "A" does not match candidate
  // "a", and a part absent from the source, or one touched by no reductions, earns nothing.
  const Case cases[] = {
      {"shrank by 500", {{"a", 1500}}, {{"a", 1000}}, {{"a", {cf}}}, S{{cf, 500}}},
      {"grew", {{"a", 1000}}, {{"a", 1001}}, {{"a", {cf}}}, S{}},
      {"kept its size", {{"a", 1000}}, {{"a", 1000}}, {{"a", {cf}}}, S{}},
      {"removed: the whole source size", {{"c", 700}, {"a", 10}}, {{"a", 10}}, {{"c", {cc}}}, S{{cc, 700}}},
      {"one byte, two reductions: a zero total is still listed",
       {{"a", 10}},
       {{"a", 9}},
       {{"a", {cf, es}}},
       S{{cf, 1}, {es, 0}}},
      {"not in the source", {}, {{"a", 5}}, {{"a", {cf}}}, S{}},
      {"names compare byte for byte", {{"A", 100}}, {{"a", 0}}, {{"a", {cf}}}, S{}},
      {"totals add up over parts, in id order",
       {{"d", 100}, {"s", 100}},
       {{"d", 40}, {"s", 90}},
       {{"d", {sh}}, {"s", {cf, sh}}},
       S{{cf, 5}, {sh, 65}}},
      {"an empty set gives nothing", {{"a", 100}}, {}, {{"a", {}}}, S{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(attribute_savings(deflated(c.source), deflated(c.candidate), c.touched), c.expected);
  }
}

// A reduction is credited only what its edits removed: the part's source compressed size
// scaled by the share of its decompressed bytes the edits took out, never more than the
// part saved; the rest is the recompression's. Within a part the credit goes by weight.
TEST(AttributeSavings, EditsAreCreditedWhatTheyRemovedNotWhatRecompressionSaved) {
  using S = std::vector<ReductionSaving>;
  const ReductionId cf = ReductionId::ConditionalFormats, ur = ReductionId::UsedRange, es = ReductionId::EmptyStrings,
                    ura = ReductionId::UsedRangeAggressive, cc = ReductionId::CalcChain;
  struct Case {
    const char* name;
    std::vector<Member> source, candidate;
    // Maps each part to its reductions, each with a weight used to split the part's credit.
    ChangedParts changed;
    S expected;
  };
  // Credit is the source compressed size × the decompressed bytes removed ÷ the source
  // decompressed size, capped at the part's saving. So 600 × 500 ÷ 2000 = 150; with 1000 removed
  // it would be 300, capped to the 10 the part saved; and 4003 × 3 ÷ 173559 rounds down to 0.
  const Case cases[] = {
      {"a stored sheet losing one cell of 3 bytes",
       {{"s", 173'559, 173'559}},
       {{"s", 4'000, 173'556}},
       {{"s", {{es, 37}}}},
       S{{es, 3}}},
      {"the same sheet deflated: 3 bytes of its text are next to nothing of its compressed size",
       {{"s", 4'003, 173'559}},
       {{"s", 4'000, 173'556}},
       {{"s", {{es, 37}}}},
       S{{es, 0}}},
      {"a sheet deflated as the copy is, trimmed by half: all the saving",
       {{"s", 4'000, 160'000}},
       {{"s", 2'000, 80'000}},
       {{"s", {{es, 37}}}},
       S{{es, 2'000}}},
      {"a removed part: its whole source size", {{"c", 700, 5'000}}, {}, {{"c", {{cc, 1}}}}, S{{cc, 700}}},
      {"a small part edited: its share of the source size",
       {{"w", 600, 2'000}},
       {{"w", 400, 1'500}},
       {{"w", {{ReductionId::DefinedNames, 1}}}},
       S{{ReductionId::DefinedNames, 150}}},
      {"never more than the part saved",
       {{"w", 600, 2'000}},
       {{"w", 590, 1'000}},
       {{"w", {{ReductionId::DefinedNames, 1}}}},
       S{{ReductionId::DefinedNames, 10}}},
      {"decompressed bytes grew: listed with nothing",
       {{"s", 1'000, 5'000}},
       {{"s", 900, 5'100}},
       {{"s", {{cf, 1}}}},
       S{{cf, 0}}},
      {"shares by weight, the rest of the rounding to the lowest id",
       {{"s", 1'001, 10'010}},
       {{"s", 1, 10}},
       {{"s", {{ur, 1}, {ura, 2}}}},
       S{{ur, 334}, {ura, 666}}},
      {"both used ranges: each by what its own rules left out",
       {{"s", 2'000, 20'000}},
       {{"s", 1'000, 10'000}},
       {{"s", {{cf, 100}, {ur, 300}, {ura, 600}}}},
       S{{cf, 100}, {ur, 300}, {ura, 600}}},
      {"weights all 0: equal shares",
       {{"s", 1'000, 10'000}},
       {{"s", 900, 9'000}},
       {{"s", {{cf, 0}, {es, 0}}}},
       S{{cf, 50}, {es, 50}}},
      {"credits past the file's saving are scaled down",
       {{"s", 1'000, 10'000}, {"o", 100, 100}},
       {{"s", 500, 5'000}, {"o", 400, 100}},
       {{"s", {{cf, 1}, {es, 3}}}},
       S{{cf, 50}, {es, 150}}},
  };
  // In the weighted case, 1001 × 10000 ÷ 10010 = 1000 is split 1:2 into 333 and 666, and the
  // leftover byte goes to UsedRange, the lower id. In the scaled case, s earns 500, split 125 and
  // 375, but the file saved only 1100 − 900 = 200, so both are scaled by 200 ÷ 500 to 50 and 150.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ReductionSaving> savings =
        attribute_savings(package_of(c.source), package_of(c.candidate), c.changed);
    EXPECT_EQ(savings, c.expected);
    // In every case the credits together must not exceed the file's saving, which is taken as zero
    // when the file grew.
    uint64_t credited = 0;
    for (const ReductionSaving& s : savings) credited += s.bytes;
    EXPECT_LE(credited, package_of(c.source).file_bytes -
                            std::min(package_of(c.source).file_bytes, package_of(c.candidate).file_bytes));
  }
}

// Of the two members named a, the first (100) is compared with the candidate's 60, crediting 40;
// the 5-byte duplicate is ignored.
TEST(AttributeSavings, TheFirstMemberOfANameCounts) {
  auto source = deflated({{"a", 100}, {"a", 5}});
  auto candidate = deflated({{"a", 60}});
  EXPECT_EQ(attribute_savings(source, candidate, {{"a", {ReductionId::Shapes}}}),
            (std::vector<ReductionSaving>{{ReductionId::Shapes, 40}}));
}

}  // namespace
}  // namespace corvane
