// The JSON the page gets, byte for byte against the golden files (the same files feed the
// page's own tests), built from values as the commands, jobs and the batch build them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app_support.h"
#include "catalogue_json.h"
#include "events.h"
#include "queue_listing.h"
#include "report_json.h"

namespace corvane {
namespace {

using test::golden;

// Builds a result shaped like a shrunk workbook. The savings list gives the bytes credited to each
// reduction, and the outcome is set to Shrunk.
WorkbookResult shrunk(std::string path, uint64_t before, uint64_t after, std::vector<ReductionSaving> savings) {
  WorkbookResult r;
  r.path = std::move(path);
  r.before_bytes = before;
  r.after_bytes = after;
  r.savings = std::move(savings);
  r.outcome = Outcome::Shrunk{};
  return r;
}

// An unchanged workbook keeps its size, so before and after are both set to it and the reason is
// stored with the outcome.
WorkbookResult unchanged(std::string path, uint64_t size, std::string_view reason) {
  WorkbookResult r;
  r.path = std::move(path);
  r.before_bytes = size;
  r.after_bytes = size;
  r.outcome = Outcome::Unchanged{std::string(reason)};
  return r;
}

// The paths are chosen to test escaping: kSales holds double quotes and kUebersicht holds
// non-ASCII UTF-8 bytes.
const std::string kBudget = "/srv/books/Archive/Budget.xlsx";
const std::string kForecast = "/srv/books/Archive/Forecast.xltx";
const std::string kSales = "/srv/books/Reports/Sales \"Q3\".xlsm";
const std::string kUebersicht =
    "/srv/books/Reports/\xc3\x9c"
    "bersicht.xlsx";

// The savings add up to the size drop: 412330 + 0 + 437576 = 849906 = 2480113 − 1630207. The zero
// entry checks that a reduction credited nothing is left out of the JSON.
WorkbookResult budget_shrunk() {
  return shrunk(kBudget, 2480113, 1630207,
                {{ReductionId::CalcChain, 412330},
                 {ReductionId::ConditionalFormats, 0},
                 {ReductionId::UsedRange, 437576}});
}

WorkbookResult sales_shrunk() {
  // The two savings again add up to the drop: 20480 + 12288 = 32768 = 1048576 − 1015808.
  return shrunk(kSales, 1048576, 1015808, {{ReductionId::CalcChain, 20480}, {ReductionId::Shapes, 12288}});
}

WorkbookResult uebersicht_taken() {
  // A failed result carries its message, a failure kind and the size before (999 here), which the
  // batch totals below count on both sides.
  return WorkbookResult::failed(kUebersicht,
                                "/srv/out/\xc3\x9c"
                                "bersicht.xlsx is already there. Nothing was overwritten. "
                                "(File exists (os error 17))",
                                FailureKind::DestinationTaken, 999);
}

// With done and total left at their defaults, the event reads as the only workbook of a one-file
// batch.
std::string finished_json(const WorkbookResult& r, uint64_t done = 1, uint64_t total = 1) {
  return file_step_json(file_step_for(FinishedEvent{done, total, r}));
}

TEST(AppJson, TransformsCatalogue) { EXPECT_EQ(catalogue_json(), golden("transforms.json")); }

TEST(AppJson, StartedAndStep) {
  std::filesystem::path budget = kBudget;
  EXPECT_EQ(file_step_json(file_step_for(StartedEvent{budget})), golden("file-step-started.json"));
  // 0.4375 is 7/16, exact in binary, so its JSON text compares byte for byte against the golden
  // file.
  EXPECT_EQ(file_step_json(file_step_for(StepEvent{0.4375, budget})), golden("file-step-step.json"));
}

TEST(AppJson, FinishedOfEveryKind) {
  struct Case {
    const char* golden;
    WorkbookResult result;
  };
  const Case cases[] = {
      {"file-step-shrunk.json", budget_shrunk()},  // the 0-byte entry is left out
      {"file-step-shrunk-second.json", sales_shrunk()},
      {"file-step-shrunk-nothing-credited.json", shrunk(kForecast, 98304, 97280, {})},
      {"file-step-unchanged.json", unchanged(kForecast, 98304, kAlreadySmallest)},
      {"file-step-failed-destination-taken.json", uebersicht_taken()},
      {"file-step-failed-name-taken.json",
       WorkbookResult::failed("/srv/books/Reports/Budget.xlsx", std::string(kNameTakenText), FailureKind::NameTaken,
                              3112960)},
      {"file-step-failed-stopped.json",
       WorkbookResult::failed(kSales, std::string(kNotStartedText), FailureKind::Stopped, 1048576)},
      {"file-step-failed-other.json",
       WorkbookResult::failed("/srv/books/Archive/Old.xlsm", "No such file or directory (os error 2)",
                              FailureKind::Other, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(finished_json(c.result), golden(c.golden)) << c.golden;
}

// JSON has no NaN or infinity, so every such fraction becomes null while the other fields keep
// their usual shapes.
TEST(AppJson, FractionThatIsNotFiniteIsNull) {
  std::filesystem::path p = "/b/x.xlsx";
  for (double f : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(file_step_json(file_step_for(StepEvent{f, p})),
              R"({"path":"/b/x.xlsx","fraction":null,"outcome":null,"why":null,"after_bytes":null,"savings":[]})");
  }
}

TEST(AppJson, EventPathsAreTextWithEscapes) {
  // A backslash is a name byte here; it and the quote are escaped, a bad byte becomes U+FFFD.
  std::filesystem::path p = "/b/a\\\"\xff.xlsx";
  EXPECT_EQ(file_step_json(file_step_for(StartedEvent{p})),
            "{\"path\":\"/b/a\\\\\\\"\xef\xbf\xbd.xlsx\",\"fraction\":0.0,\"outcome\":null,\"why\":null,"
            "\"after_bytes\":null,\"savings\":[]}");
}

// A Started event emits one file-step event. A Finished event emits its file-step and then a
// batch-progress event carrying its own done and total, which makes three events in all.
TEST(AppJson, FinishedIsFollowedByBatchProgress) {
  test::RecordingEventSink events;
  WorkbookResult r = budget_shrunk();
  std::filesystem::path budget = kBudget;
  emit_progress_event(events, StartedEvent{budget});
  emit_progress_event(events, FinishedEvent{2, 3, r});
  auto got = events.events();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].name, "file-step");
  EXPECT_EQ(got[1].name, "file-step");
  EXPECT_EQ(got[1].payload, golden("file-step-shrunk.json"));
  EXPECT_EQ(got[2].name, "batch-progress");
  EXPECT_EQ(got[2].payload, R"({"done":2,"total":3})");
}

TEST(AppJson, BatchReports) {
  BatchSummary report;
  report.files = {budget_shrunk(), sales_shrunk(), unchanged(kForecast, 98304, kAlreadySmallest), uebersicht_taken()};
  // The totals are the sums over the four files: before 2480113 + 1048576 + 98304 + 999 = 3627992,
  // after 1630207 + 1015808 + 98304 + 999 = 2745318. A failed or unchanged file counts the same on
  // both sides.
  report.total_before_bytes = 3627992;
  report.total_after_bytes = 2745318;
  report.shrunk = 2;
  report.unchanged = 1;
  report.failed = 1;
  report.unreadable = {"/srv/books/Archive/Old.xlsm: No such file or directory (os error 2)"};
  report.elapsed_seconds = 2.375;
  report.skipped_paths = {{"/srv/books/Archive/Old.xlsm", "No such file or directory (os error 2)"}};
  EXPECT_EQ(batch_summary_json(report), golden("run-batch-report.json"));

  BatchSummary stopped;
  stopped.files = {
      WorkbookResult::failed(kBudget, "operation cancelled", FailureKind::Stopped, 2480113),
      WorkbookResult::failed(kForecast, std::string(kNotStartedText), FailureKind::Stopped, 98304),
      WorkbookResult::failed(kSales, std::string(kStoppedBeforePublishText), FailureKind::Stopped, 1048576),
  };
  // Nothing was written in the stopped batch, so both totals equal the sum of sizes before:
  // 2480113 + 98304 + 1048576 = 3626993.
  stopped.total_before_bytes = stopped.total_after_bytes = 3626993;
  stopped.failed = 3;
  stopped.elapsed_seconds = 0.5;
  EXPECT_EQ(batch_summary_json(stopped), golden("run-batch-stopped.json"));

  // A batch that took no workbooks still reports the path it passed over, both as its combined
  // text and split into path and reason.
  BatchSummary nothing;
  nothing.unreadable = {"/srv/books/notes.txt: not a workbook (xlsx, xlsm, xltx, xltm)"};
  nothing.skipped_paths = {{"/srv/books/notes.txt", "not a workbook (xlsx, xlsm, xltx, xltm)"}};
  EXPECT_EQ(batch_summary_json(nothing), golden("run-batch-nothing.json"));
}

TEST(AppJson, ReportWithAPathThatIsNotUtf8Fails) {
  BatchSummary report;
  report.files = {unchanged("/srv/\xff.xlsx", 1, kAlreadySmallest)};
  // A file path that is not UTF-8 makes the whole report fail with an error string rather than be
  // written with replaced bytes.
  EXPECT_EQ(batch_summary_json(report), std::unexpected(std::string("path contains invalid UTF-8 characters")));
}

TEST(AppJson, ASkippedPathIsUnderTheTextThePageSent) {
  // A path that is not UTF-8 reached the run as the page's NUL-and-hexadecimal text, and
  // comes back under it.
  BatchSummary report;
  report.skipped_paths = {{"/srv/\xff.xlsx", "path is not valid UTF-8"}};
  auto json = batch_summary_json(report);
  ASSERT_TRUE(json);
  EXPECT_NE(json->find(
                R"("skipped_paths":[{"path":"\u00002f7372762fff2e786c7378","reason":"path is not valid UTF-8"}])"),
            std::string::npos)
      << *json;
}

// An empty input list still yields a listing that serialises to the empty-queue golden.
TEST(AppJson, EmptyQueue) { EXPECT_EQ(queue_listing_json(build_queue_listing({})), golden("queue-empty.json")); }

}  // namespace
}  // namespace corvane
