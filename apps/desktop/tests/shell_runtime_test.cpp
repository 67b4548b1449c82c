// The main-thread queue, the task pool, threads with their own stack, and the folder
// opener's rule.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "event_outbox.h"
#include "folder_opener.h"
#include "main_queue.h"
#include "task_pool.h"
#include "test_doubles.h"
#include "threads.h"

namespace corvane {
namespace {

TEST(MainQueueTest, RunsInPostingOrderAcrossThreadsAndWakesOncePerBatch) {
  std::atomic<int> wakes{0};
  MainQueue queue([&] { ++wakes; });
  std::vector<int> ran;
  std::thread a([&] {
    for (int i = 0; i < 100; ++i) queue.post([&ran, i] { ran.push_back(i); });
  });
  a.join();
  queue.post([&] {
    ran.push_back(100);
    // Posted while draining: waits for the next drain, for which the queue wakes again,
    // so that a stream of posts cannot keep the main thread in one drain.
    queue.post([&] { ran.push_back(101); });
  });
  EXPECT_EQ(wakes.load(), 1);
  queue.drain();
  ASSERT_EQ(ran.size(), 101u);
  EXPECT_EQ(wakes.load(), 2);
  queue.drain();
  ASSERT_EQ(ran.size(), 102u);
  for (int i = 0; i < 102; ++i) EXPECT_EQ(ran[static_cast<size_t>(i)], i);
  EXPECT_EQ(wakes.load(), 2);
  queue.post([] { throw std::runtime_error("dropped"); });
  queue.post([&] { ran.push_back(102); });
  EXPECT_EQ(wakes.load(), 3);
  queue.drain();
  EXPECT_EQ(ran.back(), 102);
}

// The page's events: one script on its way at a time; what comes meanwhile goes as one.
TEST(EventOutboxTest, SendsOneScriptAtATimeAndJoinsWhatWaits) {
  std::vector<std::string> sent;
  std::vector<std::function<void()>> ran;
  EventOutbox outbox([&](std::string script, std::function<void()> done) {
    sent.push_back(std::move(script));
    ran.push_back(std::move(done));
  });
  outbox.add("a()");
  ASSERT_EQ(sent, std::vector<std::string>{"a()"});
  outbox.add("b()");
  outbox.add("c()");
  EXPECT_EQ(sent.size(), 1u) << "sent while the page still ran the first";
  EXPECT_TRUE(outbox.holding());
  ran[0]();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], "b();\nc()");
  EXPECT_FALSE(outbox.holding());
  outbox.add("d()");
  EXPECT_EQ(sent.size(), 2u);

  // Before a reply, what is held goes at once.
  outbox.flush();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2], "d()");
  EXPECT_EQ(outbox.on_their_way(), 2u);
  outbox.flush();
  EXPECT_EQ(sent.size(), 3u);
  ran[1]();
  outbox.add("e()");
  EXPECT_EQ(sent.size(), 3u);
  ran[2]();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[3], "e()");

  // A new page: what was held is dropped, and the old page's scripts hold nothing back.
  outbox.add("f()");
  outbox.reset();
  EXPECT_FALSE(outbox.holding());
  outbox.add("g()");
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[4], "g()");
  ran[3]();  // the old page's script ending does not count for the new page's
  outbox.add("h()");
  EXPECT_EQ(sent.size(), 5u);
  ran[4]();
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[5], "h()");
}

TEST(TaskPoolTest, BlockingTasksRunSideBySideAndAThrowingTaskStillAnswers) {
  TaskPool pool(2);
  std::promise<void> first_started;
  std::promise<void> second_done;
  auto second = second_done.get_future();
  pool.post([&] {
    first_started.set_value();
    // Waits for a task behind it: needs a second worker.
    EXPECT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  });
  first_started.get_future().wait();
  pool.post([&] { second_done.set_value(); });

  test::CapturedReply captured;
  Reply reply = captured.reply("run_batch");
  pool.post([reply] {
    (void)reply;
    throw std::runtime_error("lost");
  });
  reply = Reply("other", [](Answer) {});  // drop the test's own copy
  for (int i = 0; i < 500 && !captured.get(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(captured.get().has_value());
  EXPECT_EQ(captured.get()->text, "command run_batch ended without an answer");
}

// The process's mapped bytes now, from /proc/self/status ("VmSize: <n> kB").
size_t mapped_bytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  size_t kb = 0;
  while (status >> key) {
    if (key == "VmSize:") {
      status >> kb;
      break;
    }
  }
  return kb * 1024;
}

// Posts a task while an address-space limit below one thread stack keeps the pool's
// workers from starting, then posts a second with the limit lifted. Exits 0 when the
// first post failed and its task never ran, also not once workers could start; 1 when it
// ran after all.
[[noreturn]] void post_while_workers_cannot_start() {
  rlimit old{};
  getrlimit(RLIMIT_AS, &old);
  rlimit tight = old;
  tight.rlim_cur = mapped_bytes() + (2u << 20);
  std::atomic<bool> first_ran{false};
  bool refused = false;
  {
    TaskPool pool(2);
    if (setrlimit(RLIMIT_AS, &tight) != 0) _exit(2);
    try {
      pool.post([&] { first_ran = true; });
    } catch (const std::system_error&) {
      refused = true;
    }
    setrlimit(RLIMIT_AS, &old);
    std::promise<void> second;
    pool.post([&] { second.set_value(); });
    second.get_future().wait();
  }
  if (!refused) _exit(3);  // the limit did not stop the workers: nothing was tried
  _exit(first_ran ? 1 : 0);
}

TEST(TaskPoolDeathTest, ATaskWhoseWorkersCannotStartIsNotRunLater) {
  // The bridge has told the page that the command failed: the task must not run anyway
  // once workers can be started.
  EXPECT_EXIT(post_while_workers_cannot_start(), ::testing::ExitedWithCode(0), "");
}

TEST(ThreadsTest, OwnThreadHasTheStackAndName) {
  size_t stack = 0;
  char name[16] = {};
  auto done = run_on_own_thread("generated context creation", kEightMiB, [&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
  });
  EXPECT_TRUE(done.has_value());
  EXPECT_GE(stack, kEightMiB);
  EXPECT_STREQ(name, "generated conte");  // the system keeps 15 bytes
}

TEST(ThreadsTest, ExceptionsBecomeTextAndResultsComeBack) {
  auto thrown = run_blocking("job", [] { throw std::runtime_error("disk on fire"); });
  ASSERT_FALSE(thrown.has_value());
  EXPECT_EQ(thrown.error(), "disk on fire");
  auto odd = run_blocking("job", []() -> int { throw 42; });
  EXPECT_EQ(odd.error(), "unknown exception");
  auto value = run_blocking("job", [] { return std::string("summary"); });
  EXPECT_EQ(*value, "summary");
}

TEST(ThreadsTest, ThreadThatCannotBeCreatedNamesTheStackAndTheSystemError) {
  bool ran = false;
  size_t huge = std::numeric_limits<size_t>::max() / 2 & ~size_t{0xfffff};
  auto result = run_on_own_thread("huge", huge, [&] { ran = true; });
  ASSERT_FALSE(result.has_value());
  EXPECT_FALSE(ran);
  EXPECT_TRUE(result.error().starts_with("unable to create thread with ")) << result.error();
  EXPECT_NE(result.error().find(" (os error "), std::string::npos) << result.error();
}

TEST(FolderOpenerTest, OnlyAbsoluteExistingFolders) {
  auto dir = std::filesystem::temp_directory_path() / ("corvane-open-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "sub");
  std::ofstream(dir / "file.txt") << "x";
  std::filesystem::create_directory_symlink(dir / "sub", dir / "link");
  struct Case {
    std::string path;
    std::string error;  // empty: opened
  };
  const std::string d = dir.string();
  const Case cases[] = {
      {d + "/sub", ""},
      {d + "/link", ""},
      {d + "/file.txt", d + "/file.txt is not a folder that is there"},
      {d + "/missing", d + "/missing is not a folder that is there"},
      {"sub", "sub is not an absolute path"},
      {"-n", "-n is not an absolute path"},
      {"", " is not an absolute path"},
      {std::string("/tmp\0/x", 7), std::string("/tmp\0/x", 7) + " is not an absolute path"},
  };
  test::RecordingFolderOpener opener;
  for (const Case& c : cases) {
    auto got = opener.open_folder(c.path);
    EXPECT_EQ(got.has_value(), c.error.empty()) << c.path;
    if (!c.error.empty()) {
      EXPECT_EQ(got.error(), c.error) << c.path;
    }
  }
  EXPECT_EQ(opener.opened(), (std::vector<std::string>{d + "/sub", d + "/link"}));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace corvane
