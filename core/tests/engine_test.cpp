#include "engine/engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/steps.h"
#include "package/inspect.h"
#include "reductions/registry.h"
#include "support/engine_support.h"
#include "support/parallel_runners.h"
#include "support/reduction_workbooks.h"
#include "support/temp_dir.h"
#include "support/workbook_builder.h"
#include "support/zip_check.h"
#include "zip/walk.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::Bench;
using test::overwrite_in_place;
using test::TempDir;
using test::temporaries;
using test::text_of;

// Rows 3 onwards, after the two rows of the minimal workbook.
std::string rows_xml(int rows) {
  std::string s;
  for (int r = 3; r < 3 + rows; ++r) {
    const std::string n = std::to_string(r);
    s += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n +
         "\" t=\"inlineStr\"><is><t>item " + std::to_string(r % 17) + "</t></is></c></row>";
  }
  return s;
}

test::PackageParts workbook_with_rows(int rows) {
  test::PackageParts parts = test::minimal_workbook();
  parts.replace("xl/worksheets/sheet1.xml", "</sheetData>", rows_xml(rows) + "</sheetData>");
  return parts;
}

// A workbook that level-9 deflate makes clearly smaller: its parts were deflated at level 1.
std::string compressible_workbook() {
  test::ZipBuilder zip = workbook_with_rows(3000).zip();
  zip.level = 1;
  return zip.build();
}

// A workbook whose worksheet is stored and padded with `fill`: two of these with other
// fills have the same length and layout and differ only in the worksheet's bytes.
std::string stored_workbook(char fill) {
  test::PackageParts parts = workbook_with_rows(200);
  parts.replace("xl/worksheets/sheet1.xml", "</worksheet>", "<!--" + std::string(300000, fill) + "--></worksheet>");
  test::ZipBuilder zip = parts.zip();
  for (size_t i = 0; i < zip.size(); ++i)
    if (zip.entry(i).name == "xl/worksheets/sheet1.xml") zip.entry(i).method = 0;
  return zip.build();
}

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// The copy holds every member of the source with the same bytes, in the same order, and
// passes the strict container walk.
void expect_same_members(const std::string& source, const fs::path& copy) {
  auto src = test::check_plain_archive(source);
  auto cpy = test::check_plain_archive(test::read_file(copy));
  ASSERT_TRUE(cpy) << cpy.error();
  std::vector<std::pair<std::string, std::string>> a, b;
  for (auto& e : *cpy) b.emplace_back(e.name, e.data);
  if (src) {
    for (auto& e : *src) a.emplace_back(e.name, e.data);
    EXPECT_EQ(a, b);
  }

  File file = std::move(*File::open_read(copy));
  test::TestRun wb;
  auto layout = walk_container(file, fs::file_size(copy), PackageLimits{}, wb.ctx);
  EXPECT_TRUE(layout) << layout.error().display();
}

TEST(ProcessWorkbook, EveryExitWritesOneResultAndLeavesNoCandidate) {
  struct Arranged {
    Arranged(fs::path s, std::optional<uint64_t> l = std::nullopt, std::optional<fs::path> o = std::nullopt)
        : source(std::move(s)), length(l), output(std::move(o)) {}
    fs::path source;
    std::optional<uint64_t> length;  // as the job read it; the file's size when absent
    std::optional<fs::path> output;  // the output folder plus the source's name when absent
  };
  struct Exit {
    const char* label;
    std::function<Arranged(Bench&)> arrange;
    std::string outcome;
    std::function<std::string(Bench&, const Arranged&)> text;
    FailureKind why = FailureKind::Other;
  };
  auto fixed = [](std::string t) { return [t](Bench&, const Arranged&) { return t; }; };
  // The stop is requested at the first progress announcement within (after, before).
  auto stop_between = [](double after, double before) {
    return [=](Bench& b) {
      b.sink.on_step = [&b, after, before](double f) {
        if (f > after && f < before) b.stop();
      };
      return Arranged{b.source(compressible_workbook())};
    };
  };
  const std::vector<Exit> exits = {
      {"a smaller copy is published", [](Bench& b) { return Arranged{b.source(compressible_workbook())}; }, "shrunk",
       fixed("")},
      {"a size the job could not read", [](Bench& b) { return Arranged{b.source(compressible_workbook()), 0}; },
       "shrunk", fixed("")},
      {"a size read before the file changed",
       [](Bench& b) {
         fs::path p = b.source(compressible_workbook());
         return Arranged{p, fs::file_size(p) + 5000};
       },
       "shrunk", fixed("")},
      {"a saving below the threshold",
       [](Bench& b) {
         b.options.min_saving_fraction = 0.99;
         return Arranged{b.source(compressible_workbook())};
       },
       "unchanged", fixed("saving below the threshold")},
      {"a copy no smaller than the source",
       [](Bench& b) {
         // The engine's own copy of a workbook comes out of the engine at the same size.
         Bench first;
         first.options.min_saving_fraction = 0;
         WorkbookResult r = first.run(first.source(compressible_workbook()));
         EXPECT_TRUE(r.outcome.shrunk());
         return Arranged{b.source(test::read_file(first.out / "book.xlsx"))};
       },
       "unchanged", fixed("already as small as this engine can make it")},
      {"a file of the output name is already there",
       [](Bench& b) {
         test::write_file(b.out / "book.xlsx", "keep");
         return Arranged{b.source(compressible_workbook())};
       },
       "failed",
       [](Bench& b, const Arranged&) {
         return destination_taken_text(b.out / "book.xlsx", "File exists (os error 17)");
       },
       FailureKind::DestinationTaken},
      {"a publish refused for another reason",
       [](Bench& b) {
         return Arranged{b.source(compressible_workbook()), std::nullopt, b.out / (std::string(300, 'x') + ".xlsx")};
       },
       "failed", fixed("File name too long (os error 36)")},
      {"a stop noticed while the source is inspected", stop_between(0.0, 0.151), "failed",
       fixed("operation cancelled")},
      {"a stop noticed while the candidate is written", stop_between(0.151, 0.851), "failed",
       fixed("operation cancelled")},
      {"a stop noticed while the candidate is checked", stop_between(0.855, 1.01), "failed",
       fixed("operation cancelled")},
      {"a source that is not a ZIP package", [](Bench& b) { return Arranged{b.source("just some text\n")}; }, "failed",
       [](Bench&, const Arranged& a) {
         File f = std::move(*File::open_read(a.source));
         test::TestRun wb;
         auto r = inspect_package(f, PackageLimits{}, wb.ctx);
         return r ? std::string("accepted?") : r.error().display();
       }},
      {"an output folder that does not exist",
       [](Bench& b) {
         return Arranged{b.source(compressible_workbook()), std::nullopt, b.dir / "missing" / "book.xlsx"};
       },
       "failed", fixed("No such file or directory (os error 2)")},
  };
  for (const Exit& e : exits) {
    SCOPED_TRACE(e.label);
    Bench b;
    const Arranged a = e.arrange(b);
    const std::string source_bytes = test::read_file(a.source);
    const std::string existing = fs::exists(b.out / "book.xlsx") ? test::read_file(b.out / "book.xlsx") : "";
    const fs::path output = a.output.value_or(b.out / "book.xlsx");

    const WorkbookResult r = b.run(a.source, a.length, a.output);

    EXPECT_EQ(r.path, a.source);
    EXPECT_EQ(r.outcome.name(), e.outcome);
    EXPECT_EQ(text_of(r.outcome), e.text(b, a));
    if (auto* f = r.outcome.failed()) {
      EXPECT_EQ(f->why, e.why);
    }
    EXPECT_TRUE(r.savings.empty());
    const uint64_t length = a.length.value_or(source_bytes.size());
    if (r.outcome.shrunk()) {
      // The sizes are those of what was inspected, whatever the job read before.
      EXPECT_EQ(r.before_bytes, source_bytes.size());
      EXPECT_EQ(r.after_bytes, fs::file_size(output));
      EXPECT_LT(r.after_bytes, r.before_bytes);
      expect_same_members(source_bytes, output);
      ASSERT_FALSE(b.sink.steps.empty());
      EXPECT_TRUE(std::is_sorted(b.sink.steps.begin(), b.sink.steps.end()));
      EXPECT_DOUBLE_EQ(b.sink.steps.back(), 1.0);
    } else {
      EXPECT_EQ(r.before_bytes, length);
      EXPECT_EQ(r.after_bytes, length);
      if (existing.empty()) {
        EXPECT_FALSE(present(output));
      }
    }
    if (!existing.empty()) {
      EXPECT_EQ(test::read_file(b.out / "book.xlsx"), existing);
    }
    EXPECT_EQ(temporaries(b.out), std::vector<std::string>{});
    EXPECT_EQ(test::read_file(a.source), source_bytes);
  }
}

// A workbook whose worksheet takes many deflate chunks: on a pool the published copy has
// the bytes of the copy made on the workbook's own thread, and a stop while its worksheet
// is written leaves nothing behind.
TEST(ProcessWorkbook, ALargeSheetOnAPoolGivesTheSameCopyAndStopsCleanly) {
  test::ZipBuilder zip = workbook_with_rows(120000).zip();
  zip.level = 1;
  const std::string source = zip.build();
  Bench alone;
  const WorkbookResult first = alone.run(alone.source(source));
  ASSERT_TRUE(first.outcome.shrunk()) << text_of(first.outcome);
  const std::string expected = test::read_file(alone.out / "book.xlsx");
  ASSERT_GT(expected.size(), 0u);

  auto pool = std::make_shared<test::ThreadPool>(8);
  Bench pooled;
  pooled.options.pool = pool;
  const WorkbookResult second = pooled.run(pooled.source(source));
  ASSERT_TRUE(second.outcome.shrunk()) << text_of(second.outcome);
  EXPECT_TRUE(test::read_file(pooled.out / "book.xlsx") == expected);
  EXPECT_GT(pool->submitted, 0u);

  Bench stopped;
  stopped.options.pool = pool;
  stopped.sink.on_step = [&](double f) {
    if (f > 0.5 && f < 0.851) stopped.stop();
  };
  const WorkbookResult third = stopped.run(stopped.source(source));
  EXPECT_EQ(text_of(third.outcome), "operation cancelled");
  EXPECT_FALSE(present(stopped.out / "book.xlsx"));
  EXPECT_EQ(temporaries(stopped.out), std::vector<std::string>{});
}

// A stop while passes of the job run beside it (the scan beside the inspection, sheets side
// by side, the checks beside the candidate's inspection) ends the workbook as any stop
// does: "operation cancelled", nothing published, no candidate left, whatever the pool.
TEST(ProcessWorkbook, AStopWhilePassesRunBesideTheJobEndsItAsAStop) {
  const std::string body = "<sheetData>" + rows_xml(20000) + "</sheetData>";
  test::ZipBuilder zip = test::excel_workbook({body, body, body, body}, {}).zip();
  zip.level = 1;
  const std::string source = zip.build();
  struct Pool {
    const char* label;
    std::shared_ptr<ParallelRunner> pool;
  };
  const std::vector<Pool> pools = {{"eight threads", std::make_shared<test::ThreadPool>(8)},
                                   {"a pool that begins nothing", std::make_shared<test::IdlePool>(8)},
                                   {"a pool that runs what it gets at once", std::make_shared<test::ReversePool>(1)}};
  const std::pair<double, double> phases[] = {{0.0, 0.151}, {0.151, 0.851}, {0.851, 1.01}};
  for (const Pool& p : pools) {
    {
      SCOPED_TRACE(std::string(p.label) + ", not stopped");
      Bench b;
      b.options.pool = p.pool;
      b.options.reductions = ReductionSet(all_reduction_ids().begin(), all_reduction_ids().end());
      EXPECT_TRUE(b.run(b.source(source)).outcome.shrunk());
    }
    for (const auto& [after, before] : phases) {
      SCOPED_TRACE(std::string(p.label) + ", stopped after " + std::to_string(after));
      Bench b;
      b.options.pool = p.pool;
      b.options.reductions = ReductionSet(all_reduction_ids().begin(), all_reduction_ids().end());
      b.sink.on_step = [&b, after, before](double f) {
        if (f > after && f < before) b.stop();
      };
      const fs::path book = b.source(source);
      const WorkbookResult r = b.run(book);
      EXPECT_EQ(text_of(r.outcome), "operation cancelled");
      EXPECT_FALSE(present(b.out / "book.xlsx"));
      EXPECT_EQ(temporaries(b.out), std::vector<std::string>{});
      EXPECT_TRUE(test::read_file(book) == source);
    }
  }
}

// A source cut short while passes of the job run beside it (the scan beside the source's
// inspection, the reading of the unchanged members beside the candidate's) fails the
// workbook as a read failure does without a pool: failed, nothing published, no candidate
// left behind.
TEST(ProcessWorkbook, ASourceCutShortWhilePassesRunBesideTheJobFailsIt) {
  const std::string body = "<sheetData>" + rows_xml(20000) + "</sheetData>";
  test::PackageParts parts = test::excel_workbook({body, body, body}, {});
  parts["xl/media/image1.bin"] = std::string(400000, 'x');  // copied unchanged, read by the checks
  parts.replace(test::kContentTypesPart, "<Default Extension=\"xml\"",
                "<Default Extension=\"bin\" ContentType=\"application/octet-stream\"/><Default Extension=\"xml\"");
  test::ZipBuilder zip = parts.zip();
  zip.level = 1;
  const std::string source = zip.build();
  const std::pair<double, double> phases[] = {{0.0, 0.151}, {0.851, 1.01}};
  for (std::shared_ptr<ParallelRunner> pool :
       {std::shared_ptr<ParallelRunner>(), std::shared_ptr<ParallelRunner>(std::make_shared<test::ThreadPool>(8))}) {
    for (const auto& [after, before] : phases) {
      SCOPED_TRACE(std::string(pool ? "eight threads" : "no pool") + ", cut after " + std::to_string(after));
      Bench b;
      b.options.pool = pool;
      b.options.reductions = ReductionSet(all_reduction_ids().begin(), all_reduction_ids().end());
      const fs::path book = b.source(source);
      bool cut = false;
      b.sink.on_step = [&, after, before](double f) {
        if (!cut && f > after && f < before) {
          fs::resize_file(book, source.size() / 2);
          cut = true;
        }
      };
      const WorkbookResult r = b.run(book);
      EXPECT_TRUE(cut);
      ASSERT_NE(r.outcome.failed(), nullptr) << text_of(r.outcome);
      EXPECT_EQ(r.outcome.failed()->why, FailureKind::Other);
      EXPECT_FALSE(text_of(r.outcome).empty());
      EXPECT_FALSE(present(b.out / "book.xlsx"));
      EXPECT_EQ(temporaries(b.out), std::vector<std::string>{});
    }
  }
}

TEST(ProcessWorkbook, SavingEqualToTheThresholdPublishes) {
  Bench probe;
  probe.options.min_saving_fraction = 0;
  const fs::path source = probe.source(compressible_workbook());
  const WorkbookResult first = probe.run(source);
  ASSERT_TRUE(first.outcome.shrunk());
  const double ratio =
      static_cast<double>(first.before_bytes - first.after_bytes) / static_cast<double>(first.before_bytes);

  struct Case {
    double threshold;
    std::string outcome;
  };
  for (const Case& c : {Case{ratio, "shrunk"}, Case{std::nextafter(ratio, 1.0), "unchanged"}}) {
    Bench b;
    b.options.min_saving_fraction = c.threshold;
    const WorkbookResult r = b.run(b.source(compressible_workbook()));
    EXPECT_EQ(r.outcome.name(), c.outcome) << c.threshold;
    EXPECT_EQ(temporaries(b.out), std::vector<std::string>{});
  }
}

TEST(ProcessWorkbook, StopAfterVerificationPublishesNothing) {
  Bench b;
  const fs::path source = b.source(compressible_workbook());
  const fs::path output = b.out / "book.xlsx";
  File file = std::move(*File::open_read(source));
  {
    auto candidate = create_candidate(b.out);
    ASSERT_TRUE(candidate);
    uint8_t last_percent = 0;
    RunContext ctx{last_percent, b.sink, source, b.options};
    auto checked = write_checked_candidate(file, *candidate, ctx);
    ASSERT_TRUE(checked) << checked.error().display();

    b.stop();  // the candidate is ready and proved; the stop arrives now
    const WorkbookResult r = publish_or_skip(*candidate, *checked, source, output, b.options);
    ASSERT_NE(r.outcome.failed(), nullptr);
    EXPECT_EQ(r.outcome.failed()->why, FailureKind::Stopped);
    EXPECT_EQ(r.outcome.failed()->error, "the run was stopped before this file was written; nothing was published");
    EXPECT_EQ(r.before_bytes, fs::file_size(source));
    EXPECT_EQ(r.after_bytes, r.before_bytes);
  }
  EXPECT_FALSE(present(output));
  EXPECT_EQ(temporaries(b.out), std::vector<std::string>{});
}

TEST(ProcessWorkbook, SourceChangedOnDiskIsNeverPublished) {
  struct Case {
    const char* label;
    double after;   // the overwrite happens at the first announcement above this fraction
    double before;  // and below this one
    std::string error;
  };
  const std::vector<Case> cases = {
      {"while it is recompressed", 0.151, 0.851,
       "verification failed: source changed during recompression: xl/worksheets/sheet1.xml"},
      {"while the candidate is checked", 0.855, 1.01, "verification failed: bytes differ for xl/worksheets/sheet1.xml"},
  };
  const std::string original = stored_workbook('a');
  const std::string changed = stored_workbook('b');
  ASSERT_EQ(original.size(), changed.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bench b;
    b.options.min_saving_fraction = 0;
    const fs::path source = b.source(original);
    bool done = false;
    b.sink.on_step = [&](double f) {
      if (!done && f > c.after && f < c.before) {
        overwrite_in_place(source, changed);
        done = true;
      }
    };
    const WorkbookResult r = b.run(source);
    EXPECT_TRUE(done);
    EXPECT_EQ(text_of(r.outcome), c.error);
    EXPECT_FALSE(fs::exists(b.out / "book.xlsx"));
    EXPECT_EQ(temporaries(b.out), std::vector<std::string>{});
  }
}

// A workbook whose one large worksheet is stored and ends in a comment of `fill`: two of
// these with other fills have the same layout and differ only in the worksheet's bytes.
// With `empty_strings` the worksheet holds an empty-string cell as well.
std::string large_workbook(char fill, bool empty_strings) {
  test::PackageParts parts = workbook_with_rows(30000);
  if (empty_strings)
    parts.replace("xl/worksheets/sheet1.xml", "</row></sheetData>",
                  "<c r=\"C3\" t=\"inlineStr\"><is><t></t></is></c></row></sheetData>");
  parts.replace("xl/worksheets/sheet1.xml", "</worksheet>", "<!--" + std::string(1000, fill) + "--></worksheet>");
  test::ZipBuilder zip = parts.zip();
  for (size_t i = 0; i < zip.size(); ++i)
    if (zip.entry(i).name == "xl/worksheets/sheet1.xml") zip.entry(i).method = 0;
  return zip.build();
}

// A stage's share of the bar fills with the bytes of all its members, not of each member
// in turn: with small members around one large worksheet, what is announced while the
// candidate is written keeps pace with what has been written, whether the worksheet is
// copied or streamed through an edit, and 100 % comes only when the last member has been
// checked: a source changed on disk at 100 % is no longer read.
TEST(ProcessWorkbook, ProgressMovesWithTheBytesOfEachStage) {
  struct Case {
    const char* label;
    bool streamed;
    ReductionSet selection;
  };
  const std::vector<Case> cases = {{"the worksheet copied", false, {}},
                                   {"the worksheet scanned and streamed", true, {ReductionId::EmptyStrings}},
                                   {"the worksheet scanned for every reduction", true,
                                    ReductionSet(all_reduction_ids().begin(), all_reduction_ids().end())}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string bytes = large_workbook('a', c.streamed);
    const std::string changed = large_workbook('b', c.streamed);
    ASSERT_EQ(bytes.size(), changed.size());

    Bench b;
    b.options.min_saving_fraction = 0;
    b.options.reductions = c.selection;
    std::vector<std::pair<double, uint64_t>> seen;  // each fraction with the candidate's size then
    b.sink.on_step = [&](double f) {
      const std::vector<std::string> candidates = temporaries(b.out);
      seen.emplace_back(f, candidates.size() == 1 ? fs::file_size(b.out / candidates[0]) : 0);
    };
    const WorkbookResult r = b.run(b.source(bytes));
    ASSERT_TRUE(r.outcome.shrunk()) << text_of(r.outcome);
    const double written_in_all = static_cast<double>(r.after_bytes);

    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(whole_percent(seen.back().first), 100);
    int reading = 0;
    int writing = 0;
    int checking = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
      const auto [f, written] = seen[i];
      if (i > 0) {
        EXPECT_GT(whole_percent(f), whole_percent(seen[i - 1].first));
      }
      if (whole_percent(f) > 5 && whole_percent(f) <= 15) ++reading;
      if (whole_percent(f) > 15 && whole_percent(f) <= 85) {
        ++writing;
        EXPECT_NEAR((f - 0.15) / 0.7, static_cast<double>(written) / written_in_all, 0.1) << f;
      }
      if (whole_percent(f) > 85) ++checking;
    }
    EXPECT_GE(reading, 8);  // through the inspection and, with a scan, through the scan
    EXPECT_GE(writing, 40);
    EXPECT_GE(checking, 10);

    Bench late;
    late.options.min_saving_fraction = 0;
    late.options.reductions = c.selection;
    const fs::path source = late.source(bytes);
    late.sink.on_step = [&](double f) {
      if (whole_percent(f) == 100) overwrite_in_place(source, changed);
    };
    const WorkbookResult l = late.run(source);
    EXPECT_TRUE(l.outcome.shrunk()) << text_of(l.outcome);
  }
}

// The candidate is inspected with the output limit in place of the input limit: a copy
// larger than the input limit but within the output limit is read, and judged no smaller
// than its source. Incompressible data stored in the source comes out of deflate a few
// bytes larger.
TEST(ProcessWorkbook, TheCandidateIsInspectedUnderTheOutputLimit) {
  test::PackageParts parts = workbook_with_rows(20);
  std::string noise;
  for (uint32_t i = 0, x = 12345; i < 300000; ++i) {
    x = x * 1664525 + 1013904223;
    noise += static_cast<char>(x >> 24);
  }
  parts["xl/media/noise.bin"] = noise;
  test::add_override(parts, "xl/media/noise.bin", "application/octet-stream");
  test::ZipBuilder zip = parts.zip();
  zip.level = 9;
  for (size_t i = 0; i < zip.size(); ++i)
    if (zip.entry(i).name == "xl/media/noise.bin") zip.entry(i).method = 0;
  const std::string bytes = zip.build();

  Bench b;
  const fs::path source = b.source(bytes);
  {
    auto candidate = create_candidate(b.out);
    ASSERT_TRUE(candidate);
    File file = std::move(*File::open_read(source));
    uint8_t last_percent = 0;
    RunContext ctx{last_percent, b.sink, source, b.options};
    auto checked = write_checked_candidate(file, *candidate, ctx);
    ASSERT_TRUE(checked) << checked.error().display();
    ASSERT_GT(checked->candidate_bytes, bytes.size());
  }

  b.options.limits.max_input_bytes = bytes.size();
  b.options.limits.max_output_bytes = 2 * bytes.size();
  const WorkbookResult r = b.run(source);
  EXPECT_EQ(text_of(r.outcome), "already as small as this engine can make it");
  EXPECT_EQ(temporaries(b.out), std::vector<std::string>{});
}

// Jobs whose inputs share a name, writing into one folder at the same moment: exactly one
// copy is published, every other job is told the name is taken, and nothing else is left.
TEST(ProcessWorkbook, ParallelJobsPublishingOneNameNeverReplaceEachOther) {
  constexpr int kJobs = 6;
  TempDir dir;
  const fs::path out = dir / "out";
  fs::create_directories(out);
  RunOptions options;
  options.output_dir = out;

  std::vector<fs::path> sources;
  std::vector<std::string> bytes;
  for (int i = 0; i < kJobs; ++i) {
    test::ZipBuilder zip = workbook_with_rows(2000 + i).zip();
    zip.level = 1;
    bytes.push_back(zip.build());
    sources.push_back(dir / ("in" + std::to_string(i)) / "book.xlsx");
    fs::create_directories(sources.back().parent_path());
    test::write_file(sources.back(), bytes.back());
  }

  // Each job waits at its last announcement until all have reached theirs (or a while has
  // passed), so the publishes race.
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  std::vector<WorkbookResult> results(kJobs);
  std::vector<std::thread> jobs;
  for (int i = 0; i < kJobs; ++i) {
    jobs.emplace_back([&, i] {
      test::RecordingSink sink;
      bool waited = false;
      sink.on_step = [&](double f) {
        if (f < 1.0 || waited) return;
        waited = true;
        std::unique_lock lock(m);
        ++arrived;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived == kJobs; });
      };
      process_workbook(results[i], sources[i], std::move(*File::open_read(sources[i])), out / "book.xlsx", options,
                       bytes[i].size(), sink);
    });
  }
  for (auto& j : jobs) j.join();
  EXPECT_EQ(arrived, kJobs);

  int published = -1;
  for (int i = 0; i < kJobs; ++i) {
    SCOPED_TRACE(i);
    const WorkbookResult& r = results[i];
    if (r.outcome.shrunk()) {
      EXPECT_EQ(published, -1) << "two jobs published";
      published = i;
      continue;
    }
    ASSERT_NE(r.outcome.failed(), nullptr) << r.outcome.name();
    EXPECT_EQ(r.outcome.failed()->why, FailureKind::DestinationTaken);
    EXPECT_EQ(r.outcome.failed()->error, destination_taken_text(out / "book.xlsx", "File exists (os error 17)"));
  }
  ASSERT_NE(published, -1);
  EXPECT_EQ(fs::file_size(out / "book.xlsx"), results[published].after_bytes);
  expect_same_members(bytes[published], out / "book.xlsx");
  EXPECT_EQ(temporaries(out), std::vector<std::string>{});
  for (int i = 0; i < kJobs; ++i) EXPECT_EQ(test::read_file(sources[i]), bytes[i]);
}

// A copy is never readable by more people than its source.
TEST(ProcessWorkbook, CopyKeepsNoMorePermissionsThanItsSource) {
  for (fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write,
                         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read}) {
    Bench b;
    b.options.min_saving_fraction = 0;
    fs::path src = b.source(compressible_workbook());
    fs::permissions(src, mode);
    WorkbookResult r = b.run(src);
    ASSERT_TRUE(r.outcome.shrunk());
    EXPECT_EQ(fs::status(b.out / "book.xlsx").permissions() & fs::perms::all, mode);
  }
}

TEST(ProcessWorkbook, CandidateFolderIsTheOutputsParentMadeAbsolute) {
  const fs::path cwd = *current_folder();
  EXPECT_EQ(*candidate_folder("book.xlsx"), cwd / ".");
  EXPECT_EQ(*candidate_folder("out/book.xlsx"), cwd / "out");
  EXPECT_EQ(*candidate_folder("/srv/out/book.xlsx"), fs::path("/srv/out"));
}

// The output folder is moved while the workbook is processed, after its candidate was
// made: whatever the outcome, the moved folder holds the copy or nothing, never a
// candidate, and nothing appears at the old path.
TEST(ProcessWorkbook, AnOutputFolderMovedDuringTheRunGetsTheCopyOrNothing) {
  struct Case {
    const char* label;
    double min_saving_fraction;
    bool stop;
    std::string outcome;
    std::string text;
  };
  const Case cases[] = {
      {"published", 0.0, false, "shrunk", ""},
      {"not smaller by enough", 1.0, false, "unchanged", "saving below the threshold"},
      {"stopped", 0.0, true, "failed", "operation cancelled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bench b;
    b.options.min_saving_fraction = c.min_saving_fraction;
    const fs::path source = b.source(compressible_workbook());
    const fs::path moved = b.dir / "moved";
    b.sink.on_step = [&](double) {
      if (fs::exists(moved)) return;
      ASSERT_FALSE(temporaries(b.out).empty());  // the candidate is there before the move
      fs::rename(b.out, moved);
      if (c.stop) b.stop();
    };
    const WorkbookResult r = b.run(source);
    EXPECT_EQ(r.outcome.name(), c.outcome);
    EXPECT_EQ(text_of(r.outcome), c.text);
    ASSERT_TRUE(fs::exists(moved));
    EXPECT_FALSE(fs::exists(b.out));
    EXPECT_EQ(temporaries(moved), std::vector<std::string>{});
    EXPECT_EQ(fs::exists(moved / "book.xlsx"), c.outcome == "shrunk");
    if (c.outcome == "shrunk") {
      EXPECT_EQ(fs::file_size(moved / "book.xlsx"), r.after_bytes);
    }
  }
}

// A folder opened before it was moved receives the copies of workbooks that begin after
// the move; the result still names the copy by the path the run was given.
TEST(ProcessWorkbook, AnOpenOutputFolderIsWrittenWhereverItIsNow) {
  Bench b;
  const fs::path source = b.source(compressible_workbook());
  auto folder = Folder::open(b.out);
  ASSERT_TRUE(folder);
  auto shared = std::make_shared<const Folder>(std::move(*folder));
  fs::rename(b.out, b.dir / "moved");
  WorkbookResult r;
  process_workbook(r, source, std::move(*File::open_read(source)), shared, b.out / "book.xlsx", b.options,
                   fs::file_size(source), b.sink);
  ASSERT_TRUE(r.outcome.shrunk()) << text_of(r.outcome);
  EXPECT_EQ(r.path, source);
  EXPECT_EQ(fs::file_size(b.dir / "moved" / "book.xlsx"), r.after_bytes);
  EXPECT_EQ(temporaries(b.dir / "moved"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(b.out));

  // The name is taken now: the text names the output by the path the run was given.
  fs::create_directories(b.in / "again");
  const fs::path again = b.source(compressible_workbook(), "again/book.xlsx");
  WorkbookResult taken;
  process_workbook(taken, again, std::move(*File::open_read(again)), shared, b.out / "book.xlsx", b.options,
                   fs::file_size(again), b.sink);
  ASSERT_NE(taken.outcome.failed(), nullptr);
  EXPECT_EQ(taken.outcome.failed()->why, FailureKind::DestinationTaken);
  EXPECT_TRUE(taken.outcome.failed()->error.starts_with((b.out / "book.xlsx").string() + " is already there."))
      << taken.outcome.failed()->error;
  EXPECT_EQ(temporaries(b.dir / "moved"), std::vector<std::string>{});
}

}  // namespace
}  // namespace corvane
