// The commands through the dispatcher, with the shell's stand-ins for events, dialogs and
// the folder opener; `run_batch` over real workbooks.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "app_support.h"
#include "commands.h"
#include "drag_tracker.h"
#include "pick.h"
#include "run_command.h"
#include "run_options.h"
#include "support/temp_dir.h"
#include "task_pool.h"
#include "test_doubles.h"

namespace corvane {

bool operator==(const Answer& a, const Answer& b) { return a.ok == b.ok && a.text == b.text; }
void PrintTo(const Answer& a, std::ostream* os) { *os << (a.ok ? "ok " : "err ") << a.text; }

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::TempDir;

class CommandsTest : public ::testing::Test {
 protected:
  // Calls the command and waits for its reply.
  Answer call(const CommandHandler& handle, std::string_view name, const Json& args) {
    test::CapturedReply captured;
    // The handler returns false for a name it does not take, and then no reply comes; EXPECT
    // rather than ASSERT lets this helper still return an Answer.
    EXPECT_TRUE(handle(name, args, captured.reply(std::string(name)))) << name;
    // `wait_for` gives back an optional, and it is empty when no reply arrives, which the next
    // check reports by command name.
    auto answer = test::wait_for(captured);
    EXPECT_TRUE(answer) << name << " did not answer";
    // When nothing came back, an error answer is returned so the caller's comparison fails visibly
    // instead of dereferencing an empty optional.
    return answer.value_or(Answer{false, "no answer"});
  }
  // Commands that take no arguments are called with an empty JSON object, the default here.
  Answer call(std::string_view name, const Json& args = Json::object()) { return call(handler, name, args); }

  static Answer ok(std::string text) { return Answer{true, std::move(text)}; }
  static Answer err(std::string text) { return Answer{false, std::move(text)}; }

  // Builds the four arguments `run_batch` checks, under the keys the argument-order test names;
  // each path is turned into a string, and the saving percent defaults to 0.
  Json batch_args(const std::vector<fs::path>& paths, const fs::path& out, Json transforms = Json::array(),
                  Json percent = 0) {
    Json p = Json::array();
    for (const fs::path& path : paths) p.push_back(path.string());
    return Json{{"paths", p}, {"output", out.string()}, {"transforms", transforms}, {"minSavingPercent", percent}};
  }

  TempDir tmp;
  // Records every emitted event's name and payload, which the progress test reads back in order.
  test::RecordingEventSink events;
  // Records each folder it is asked to open; setting its `fail` text makes opening fail with that
  // text.
  test::RecordingFolderOpener folders;
  // Answers are queued ahead of each dialog and used in the order they were queued.
  std::shared_ptr<test::ScriptedDialogService> dialogs = std::make_shared<test::ScriptedDialogService>();
  // Holds the busy and cancel state that the commands share; tests read and set it directly.
  AppStates states;
  // Last, so its workers are joined before anything they use goes away.
  TaskPool tasks{4};
  // The dialog service is reached through a lambda that captures the fixture, so the lambda
  // returns the fixture's current `dialogs` object.
  AppHandle app{events, tasks, folders, [this]() -> DialogService& { return *dialogs; }};
  CommandHandler handler = make_invoke_handler(app, states);
};

// Names are matched exactly: a different case or a hyphen for the underscore is not taken, and the
// handler returns false instead of answering with an error.
TEST_F(CommandsTest, OnlyTheSevenNamesAreTaken) {
  test::CapturedReply captured;
  EXPECT_FALSE(handler("Transforms", Json::object(), captured.reply("Transforms")));
  EXPECT_FALSE(handler("run-batch", Json::object(), captured.reply("run-batch")));
}

// The answer must match the stored golden text byte for byte.
TEST_F(CommandsTest, Transforms) { EXPECT_EQ(call("transforms"), ok(test::golden("transforms.json"))); }

TEST_F(CommandsTest, Queue) {
  EXPECT_EQ(call("queue", Json{{"paths", Json::array()}}), ok(test::golden("queue-empty.json")));
  // A missing argument, a non-array and an array holding a non-string all give errors prefixed
  // with the command name.
  EXPECT_EQ(call("queue"), err("command queue: missing argument paths"));
  EXPECT_EQ(call("queue", Json{{"paths", "/tmp"}}), err("command queue: argument paths must be an array of strings"));
  EXPECT_EQ(call("queue", Json{{"paths", Json::array({"/tmp", 1})}}),
            err("command queue: argument paths must be an array of strings"));

  // Five bytes, so the reported size can be checked exactly.
  test::write_file(tmp / "a.xlsx", "12345");
  // The file and the folder that holds it are both given, yet one 5-byte file is listed and the
  // total is 5, not 10.
  Answer listed = call("queue", Json{{"paths", {(tmp / "a.xlsx").string(), tmp.path().string()}}});
  ASSERT_TRUE(listed.ok);
  Json listing = Json::parse(listed.text);
  ASSERT_EQ(listing["files"].size(), 1u);
  EXPECT_EQ(listing["files"][0]["bytes"], 5);
  EXPECT_EQ(listing["total_bytes"], 5);
}

// Stop answers null and only raises the cancel flag: it neither takes nor frees the run.
TEST_F(CommandsTest, StopOnlySetsTheFlag) {
  EXPECT_EQ(call("stop"), ok("null"));
  EXPECT_TRUE(states.cancel.flag->load());
  EXPECT_FALSE(states.busy.running);
}

TEST(AppStates, StoppingARunningBatchForTheWindow) {
  using namespace std::chrono_literals;
  // No batch: nothing is asked and nothing waited for.
  AppStates idle;
  // With no run held, the wait returns true even with a zero timeout, and the cancel flag stays
  // unset.
  stop_running_batch(idle);
  EXPECT_TRUE(stop_running_batch_and_wait(idle, 0ms));
  EXPECT_FALSE(idle.cancel.flag->load());

  // A batch that had just taken the run and clears the flag after the first stop, as
  // run_batch does, still hears it, and ends.
  AppStates starting;
  // `try_take_run` gives a guard only when the run is free; holding the guard keeps `busy.running`
  // true.
  std::optional<BusyGuard> run = try_take_run(starting.busy);
  ASSERT_TRUE(run);
  // This thread clears the flag after the first stop and then waits for it again, so the wait
  // below can only succeed if the flag is raised again while it waits.
  std::thread batch([&] {
    while (!starting.cancel.flag->load()) std::this_thread::yield();
    starting.cancel.flag->store(false);
    while (!starting.cancel.flag->load()) std::this_thread::yield();
    // Releasing the guard frees the run, which is what the wait watches for.
    run->release();
  });
  // 60 seconds is only an upper bound; the wait returns as soon as the run is released.
  EXPECT_TRUE(stop_running_batch_and_wait(starting, 60s));
  // Joined before busy is checked, so the thread's release has finished.
  batch.join();
  EXPECT_FALSE(starting.busy.running);

  // A batch that does not end is given up on.
  AppStates stuck;
  std::optional<BusyGuard> held = try_take_run(stuck.busy);
  // The guard is never released, so the wait gives up after 100 ms and returns false, and the flag
  // stays raised.
  EXPECT_FALSE(stop_running_batch_and_wait(stuck, 100ms));
  EXPECT_TRUE(stuck.cancel.flag->load());

  // For a page loaded again, the running batch is only asked to stop.
  AppStates loaded;
  std::optional<BusyGuard> going = try_take_run(loaded.busy);
  // `stop_running_batch` returns at once, with the flag raised while the guard is still held.
  stop_running_batch(loaded);
  EXPECT_TRUE(loaded.cancel.flag->load());
}

TEST_F(CommandsTest, Reveal) {
  test::write_file(tmp / "file", "x");
  std::string file = (tmp / "file").string();
  std::string missing = (tmp / "missing").string();
  // An existing file and a missing path get the same refusal, and the opener is not called for
  // either.
  EXPECT_EQ(call("reveal", Json{{"path", file}}), err(file + " is not a folder that is there"));
  EXPECT_EQ(call("reveal", Json{{"path", missing}}), err(missing + " is not a folder that is there"));
  EXPECT_EQ(call("reveal", Json{{"path", tmp.path().string()}}), ok("null"));
  EXPECT_EQ(folders.opened(), std::vector<std::string>{tmp.path().string()});
  // A relative folder is never resolved against the program's own current folder.
  EXPECT_EQ(call("reveal", Json{{"path", "."}}), err(". is not an absolute path"));
  // The opener's own error text comes back as the answer's text, unchanged.
  folders.fail = "no file manager";
  EXPECT_EQ(call("reveal", Json{{"path", tmp.path().string()}}), err("no file manager"));
  EXPECT_EQ(call("reveal", Json{{"path", 3}}), err("command reveal: argument path must be a string"));
  // Read up to the NUL, the text would name the folder before it.
  std::string cut = tmp.path().string() + std::string(1, '\0') + "x";
  // The whole text, including the NUL and what follows it, is checked, so it names no folder; the
  // refusal quotes the full text.
  EXPECT_EQ(call("reveal", Json{{"path", cut}}), err(cut + " is not a folder that is there"));
  // Only the single successful reveal is recorded: the refusals and the failed open added nothing.
  EXPECT_EQ(folders.opened().size(), 1u);
}

TEST_F(CommandsTest, Pick) {
  // The first dialog is cancelled (no answer), the second returns three paths, one of them with a
  // byte that is not UTF-8.
  dialogs->answer_files(std::nullopt);
  dialogs->answer_files(std::vector<std::string>{"/b/one.xlsx", "/b/two \"2\".xltm", "/b/\xff.txt"});
  // A cancelled dialog answers an empty array, not null.
  EXPECT_EQ(call("pick"), ok("[]"));
  // A path that is not UTF-8 as the page knows it: a NUL and its bytes in hexadecimal.
  EXPECT_EQ(call("pick"), ok("[\"/b/one.xlsx\",\"/b/two \\\"2\\\".xltm\",\"\\u00002f622fff2e747874\"]"));
  // One request is recorded per dialog opened, each holding the filters it was given.
  auto asked = dialogs->file_requests();
  ASSERT_EQ(asked.size(), 2u);
  ASSERT_EQ(asked[0].size(), 1u);
  EXPECT_EQ(asked[0][0].name, "Workbooks");
  // The extensions have no leading dots and are given in this order.
  EXPECT_EQ(asked[0][0].extensions, (std::vector<std::string>{"xlsx", "xlsm", "xltx", "xltm"}));
}

TEST_F(CommandsTest, APathThatIsNotUtf8ReachesTheExpansionAsItIs) {
  // Picked or dropped, the workbook comes back from the page as the same bytes, and the
  // expansion says what it says of such a path, in the queue and in a run.
  const fs::path raw = tmp / "caf\xe9.xlsx";
  test::write_file(raw, "x");
  // This is the text the expansion is expected to give for that path, both in the queue's skipped
  // list and in the run's unreadable list.
  const std::string told = (tmp / "caf\xef\xbf\xbd.xlsx").string() + ": path is not valid UTF-8";
  dialogs->answer_files(std::vector<std::string>{raw.string()});
  Answer picked = call("pick");
  ASSERT_TRUE(picked.ok) << picked.text;
  // `drop_payload` builds the JSON the page would send for a drop, and its `paths` field is used
  // the same way as the pick answer.
  Json dropped = Json::parse(DragTracker::drop_payload({raw.string()}));
  // The two ways such a path can come back from the page; both must behave the same.
  const Json routes[] = {Json::parse(picked.text), dropped["paths"]};
  for (const Json& texts : routes) {
    Answer listed = call("queue", Json{{"paths", texts}});
    ASSERT_TRUE(listed.ok) << listed.text;
    Json listing = Json::parse(listed.text);
    // The path is not listed as a file but shows up only among the skipped ones.
    EXPECT_TRUE(listing["files"].empty()) << listed.text;
    EXPECT_EQ(listing["skipped"], Json::array({told})) << listed.text;

    // The run still answers ok; the skipped path is reported with the exact text the page sent,
    // together with the reason.
    Answer ran = call("run_batch", Json{{"paths", texts},
                                        {"output", (tmp / "out").string()},
                                        {"transforms", Json::array()},
                                        {"minSavingPercent", 0}});
    ASSERT_TRUE(ran.ok) << ran.text;
    Json report = Json::parse(ran.text);
    EXPECT_EQ(report["unreadable"], Json::array({told}));
    // `texts[0]` is the path as it came back from the page, not `raw`, so this checks that it
    // reached the expansion unchanged.
    EXPECT_EQ(report["skipped_paths"], Json::array({Json{{"path", texts[0]}, {"reason", "path is not valid UTF-8"}}}));
  }
}

TEST_F(CommandsTest, RunBatchArgumentsAreCheckedInOrderBeforeTheRunIsTaken) {
  struct Case {
    Json args;
    const char* error;
  };
  // Each case adds one more valid argument, so every entry shows that the arguments before it
  // passed and that checking stops at the first failure.
  const Case cases[] = {
      {Json::object(), "command run_batch: missing argument paths"},
      {Json{{"paths", Json::array()}}, "command run_batch: missing argument output"},
      {Json{{"paths", Json::array()}, {"output", "/o"}, {"transforms", "all"}},
       "command run_batch: argument transforms must be an array of strings"},
      {Json{{"paths", Json::array()}, {"output", "/o"}, {"transforms", Json::array()}},
       "command run_batch: missing argument minSavingPercent"},
      {Json{{"paths", Json::array()}, {"output", "/o"}, {"transforms", Json::array()}, {"minSavingPercent", "2"}},
       "command run_batch: argument minSavingPercent must be a number"},
  };
  // The flag is raised first so the test can show that a refused call leaves it raised and the run
  // free.
  states.cancel.flag->store(true);
  for (const Case& c : cases) EXPECT_EQ(call("run_batch", c.args), err(c.error)) << c.args.dump();
  EXPECT_FALSE(states.busy.running);
  EXPECT_TRUE(states.cancel.flag->load());
}

TEST_F(CommandsTest, AnUnknownReductionReleasesTheRun) {
  states.cancel.flag->store(true);
  // Underscores, a different case, surrounding spaces and the empty string are all unknown; the
  // valid `calc-chain` before them does not save the call, and the error names the unknown item.
  for (const char* bad : {"calc_chain", "Calc-Chain", " calc-chain", "", "used-range-aggressive "}) {
    EXPECT_EQ(call("run_batch", batch_args({}, tmp / "out", Json::array({"calc-chain", bad}))),
              err(std::string("Unknown reduction: ") + bad));
  }
  // Nothing was touched and the stop flag was not reset.
  EXPECT_FALSE(fs::exists(tmp / "out"));
  EXPECT_TRUE(states.cancel.flag->load());
  // Keywords and ids may be mixed; with no paths the run answers an empty file list.
  Answer next = call("run_batch", batch_args({}, tmp / "out", Json::array({"all", "none", "shapes"})));
  ASSERT_TRUE(next.ok) << next.text;
  EXPECT_EQ(Json::parse(next.text)["files"], Json::array());
  EXPECT_FALSE(states.busy.running);
}

TEST_F(CommandsTest, ARunWritesCopiesAndReportsProgress) {
  // Two stored workbooks of the named kinds are made in the input folder.
  test::make_stored_workbooks({{tmp / "in" / "a.xlsx", "plain"}, {tmp / "in" / "b.xlsx", "chart"}});
  // A stop left over from before is forgotten when the run starts.
  EXPECT_EQ(call("stop"), ok("null"));
  // The copies keep their file names inside the output folder, and both count as shrunk.
  Answer answer = call("run_batch", batch_args({tmp / "in" / "b.xlsx", tmp / "in" / "a.xlsx"}, tmp / "out",
                                               Json::array({"lossless"}), 0));
  ASSERT_TRUE(answer.ok) << answer.text;
  Json report = Json::parse(answer.text);
  EXPECT_EQ(report["shrunk"], 2);
  EXPECT_TRUE(fs::exists(tmp / "out" / "a.xlsx"));
  EXPECT_TRUE(fs::exists(tmp / "out" / "b.xlsx"));
  EXPECT_FALSE(states.busy.running);

  // Each workbook: a start at 0.0, progress that never goes back, one final step; each
  // final step followed by batch-progress, whose count grows by one.
  std::map<std::string, std::vector<Json>> steps;
  std::vector<int> counts;
  auto got = events.events();
  for (size_t i = 0; i < got.size(); ++i) {
    Json payload = Json::parse(got[i].payload);
    if (got[i].name == "batch-progress") {
      counts.push_back(payload["done"].get<int>());
      EXPECT_EQ(payload["total"], 2);
      ASSERT_GT(i, 0u);
      // The event just before each `batch-progress` must carry an outcome, that is, it must be a
      // workbook's final step.
      EXPECT_FALSE(Json::parse(got[i - 1].payload)["outcome"].is_null());
    } else {
      ASSERT_EQ(got[i].name, "file-step");
      steps[payload["path"].get<std::string>()].push_back(payload);
    }
  }
  // With two workbooks, `done` runs 1 then 2, each time against a total of 2.
  EXPECT_EQ(counts, (std::vector<int>{1, 2}));
  ASSERT_EQ(steps.size(), 2u);
  for (const auto& [path, list] : steps) {
    // At least three steps: the start, some progress and the final step.
    ASSERT_GE(list.size(), 3u) << path;
    EXPECT_EQ(list.front()["fraction"], 0.0);
    double last = 0;
    // The last step is left out because its fraction is null.
    for (size_t i = 0; i + 1 < list.size(); ++i) {
      EXPECT_GE(list[i]["fraction"].get<double>(), last);
      last = list[i]["fraction"].get<double>();
    }
    EXPECT_EQ(list.back()["outcome"], "shrunk");
    EXPECT_TRUE(list.back()["fraction"].is_null());
  }
}

TEST_F(CommandsTest, RefusalsOfTheBatchAreAnsweredAsText) {
  test::make_stored_workbooks({{tmp / "in" / "a.xlsx", "plain"}});
  // An output folder that already holds a queued workbook is refused with a plain sentence.
  EXPECT_EQ(call("run_batch", batch_args({tmp / "in" / "a.xlsx"}, tmp / "in")),
            err("That folder already holds a workbook you queued. Choose a different one."));
  test::write_file(tmp / "file", "x");
  // An output path under a regular file gives the I/O error's text unchanged.
  EXPECT_EQ(call("run_batch", batch_args({tmp / "in" / "a.xlsx"}, tmp / "file" / "out")),
            err("I/O error: Not a directory (os error 20)"));
  // Neither refusal emitted any event, and the run was released both times.
  EXPECT_TRUE(events.events().empty());
  EXPECT_FALSE(states.busy.running);
}

TEST_F(CommandsTest, OneRunAtATime) {
  test::make_stored_workbooks({{tmp / "in" / "a.xlsx", "plain"}});
  // A run held at its first event while a second asks.
  test::GatedEventSink gate;
  // A second handle shares the fixture's pool, opener, dialogs and states but emits into the gate.
  AppHandle held{gate, tasks, folders, [this]() -> DialogService& { return *dialogs; }};
  CommandHandler handle = make_invoke_handler(held, states);
  test::CapturedReply first;
  ASSERT_TRUE(handle("run_batch", batch_args({tmp / "in"}, tmp / "out"), first.reply("run_batch")));
  ASSERT_TRUE(gate.wait_until_reached());
  EXPECT_TRUE(states.busy.running);

  // The second run is refused while the first holds the run, and its output folder is never made.
  EXPECT_EQ(call(handle, "run_batch", batch_args({tmp / "in"}, tmp / "other")), err("A run is already in progress."));
  // The stop reaches the run in flight; the refused call did not reset it.
  EXPECT_EQ(call(handle, "stop", Json::object()), ok("null"));
  gate.open();
  auto answer = test::wait_for(first);
  ASSERT_TRUE(answer && answer->ok) << (answer ? answer->text : "no answer");
  Json report = Json::parse(answer->text);
  // The stopped run still answers ok, with its one file failed, nothing shrunk and no output
  // folder.
  EXPECT_EQ(report["shrunk"], 0);
  EXPECT_EQ(report["files"][0]["outcome"], "failed");
  EXPECT_FALSE(fs::exists(tmp / "other"));
  EXPECT_FALSE(fs::exists(tmp / "out"));

  // Released: the next run is taken, and the old stop does not reach it.
  Answer third = call(handle, "run_batch", batch_args({tmp / "in"}, tmp / "out"));
  ASSERT_TRUE(third.ok) << third.text;
  EXPECT_EQ(Json::parse(third.text)["shrunk"], 1);
}

// The page shown anew during a run (its process had ended) learns what became of it.
TEST_F(CommandsTest, APageShownAnewDuringARunIsToldItStoppedWithTheCopiesAndWhere) {
  // Before any stopped run there is nothing to tell, so the answer is null.
  EXPECT_EQ(call("run_notice"), ok("null"));
  test::make_stored_workbooks({{tmp / "in" / "a.xlsx", "plain"}});
  test::GatedEventSink gate;
  AppHandle held{gate, tasks, folders, [this]() -> DialogService& { return *dialogs; }};
  CommandHandler handle = make_invoke_handler(held, states);
  test::CapturedReply first;
  ASSERT_TRUE(handle("run_batch", batch_args({tmp / "in"}, tmp / "out"), first.reply("run_batch")));
  ASSERT_TRUE(gate.wait_until_reached());

  // What the shell does before it loads the page again.
  stop_running_batch(states);
  // The new page asks while the batch still ends: the reply waits for the batch.
  test::CapturedReply notice;
  ASSERT_TRUE(handle("run_notice", Json::object(), notice.reply("run_notice")));
  // No reply yet, because the batch is still held at the gate.
  EXPECT_FALSE(notice.get());
  gate.open();
  auto answer = test::wait_for(notice);
  ASSERT_TRUE(answer);
  // The answer is a JSON string, hence the `dump`, and counts zero copies since the run was
  // stopped before writing any.
  EXPECT_EQ(*answer, ok(Json("The page was reloaded, so the run was stopped: no copies were written to " +
                             (tmp / "out").string() + ".")
                            .dump()));
  ASSERT_TRUE(test::wait_for(first));
  // Told once; a run whose page stays tells nothing.
  EXPECT_EQ(call(handle, "run_notice", Json::object()), ok("null"));
  ASSERT_TRUE(call(handle, "run_batch", batch_args({tmp / "in"}, tmp / "out")).ok);
  // A run that was not stopped for a reload leaves no notice behind.
  EXPECT_EQ(call(handle, "run_notice", Json::object()), ok("null"));
}

TEST(RunNotice, TheSentenceCountsTheCopies) {
  // Zero reads "no copies were", one reads "1 copy was", and larger counts use the plural; the
  // folder is put in as given, spaces included.
  EXPECT_EQ(stopped_run_text(0, "/out"),
            "The page was reloaded, so the run was stopped: no copies were written to /out.");
  EXPECT_EQ(stopped_run_text(1, "/out"), "The page was reloaded, so the run was stopped: 1 copy was written to /out.");
  EXPECT_EQ(stopped_run_text(12, "/o u"),
            "The page was reloaded, so the run was stopped: 12 copies were written to /o u.");
}

TEST(RunOptions, KeywordsReplaceAndIdsAdd) {
  using R = ReductionId;
  // The full set, built from every known id, to compare keyword results against.
  const ReductionSet all(all_reduction_ids().begin(), all_reduction_ids().end());
  struct Case {
    std::vector<std::string> items;
    ReductionSet want;
  };
  // Keywords replace the set built so far, while ids add to it: "none" then "shapes" gives just
  // Shapes, "shapes" then "none" gives nothing, "all" then an id stays the full set, and a
  // repeated id counts once.
  const Case cases[] = {
      {{}, {}},
      {{"all"}, all},
      {{"none"}, {}},
      {{"lossless"},
       {R::CalcChain, R::ConditionalFormats, R::UsedRange, R::Shapes, R::EmptyStrings, R::UsedRangeAggressive}},
      {{"none", "shapes"}, {R::Shapes}},
      {{"shapes", "none"}, {}},
      {{"all", "calc-chain"}, all},
      {{"data-model", "lossless"}, default_reductions()},
      {{"used-range-aggressive", "used-range-aggressive"}, {R::UsedRangeAggressive}},
  };
  for (const Case& c : cases) {
    auto got = reduction_set_from(c.items);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want);
  }
  // Matching is case-sensitive, so "ALL" is unknown and is named in the error.
  EXPECT_EQ(reduction_set_from({"ALL"}), std::unexpected(std::string("Unknown reduction: ALL")));
}

TEST(RunOptions, TheBatchOptions) {
  // The options must hold this same flag, which is compared by pointer below.
  StopFlag flag = std::make_shared<std::atomic<bool>>(false);
  // A percent of 2 becomes a fraction of 0.02, a division by 100.
  RunOptions o = batch_run_options("/out/x", {ReductionId::Shapes}, 2, flag);
  EXPECT_EQ(o.output_dir, fs::path("/out/x"));
  // Batch runs are given no deadline.
  EXPECT_FALSE(o.deadline);
  EXPECT_EQ(o.reductions, ReductionSet{ReductionId::Shapes});
  EXPECT_DOUBLE_EQ(o.min_saving_fraction, 0.02);
  EXPECT_EQ(o.stop_flag, flag);
  // A negative percent is divided by 100 like any other and is not clamped: -5 gives -0.05.
  EXPECT_DOUBLE_EQ(batch_run_options("", {}, -5, flag).min_saving_fraction, -0.05);

  const PackageLimits l = o.limits;
  // The expected limits, listed in the same order as the fields read below.
  const uint64_t want[] = {536870912, 553648128, 10000,    16777216, 1073741824, 2147483648, 33554432, 33554432,
                           67108864,  268435456, 67108864, 4000000,  64,         500000,     200000};
  const uint64_t got[] = {l.max_input_bytes,
                          l.max_output_bytes,
                          l.max_entries,
                          l.max_central_directory_bytes,
                          l.max_member_bytes,
                          l.max_total_bytes,
                          l.max_metadata_part_bytes,
                          l.max_total_metadata_bytes,
                          l.max_drawing_part_bytes,
                          l.max_total_drawing_bytes,
                          l.max_workbook_part_bytes,
                          l.max_workbook_xml_events,
                          l.max_xml_depth,
                          l.max_metadata_xml_events,
                          l.max_relationships};
  // The index is printed on failure, so a mismatch names the limit's position in both lists.
  for (size_t i = 0; i < 15; ++i) EXPECT_EQ(got[i], want[i]) << i;
}

}  // namespace
}  // namespace corvane
