// The one-shot reply of a command call.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "reply.h"
#include "test_doubles.h"

namespace corvane {
namespace {

using test::CapturedReply;

// ordered_json keeps insertion order, so the text lists files, total_bytes, skipped as written. ok
// returns true because this is the first answer.
TEST(ReplyTest, OkWritesJsonKeepingKeyOrder) {
  CapturedReply c;
  nlohmann::ordered_json result;
  result["files"] = nlohmann::ordered_json::array();
  result["total_bytes"] = 0;
  result["skipped"] = nlohmann::ordered_json::array();
  EXPECT_TRUE(c.reply("queue").ok(result));
  ASSERT_TRUE(c.get().has_value());
  EXPECT_TRUE(c.get()->ok);
  EXPECT_EQ(c.get()->text, R"({"files":[],"total_bytes":0,"skipped":[]})");
}

// ok_json passes text that parses through unchanged, its key order included. Text that does not
// parse becomes an error naming the command.
TEST(ReplyTest, PlainJsonAndPrewrittenText) {
  CapturedReply a;
  a.reply().ok(nlohmann::json(nullptr));
  EXPECT_EQ(a.get()->text, "null");

  CapturedReply b;
  EXPECT_TRUE(b.reply().ok_json(R"({"z":1,"a":2})"));
  EXPECT_TRUE(b.get()->ok);
  EXPECT_EQ(b.get()->text, R"({"z":1,"a":2})");

  CapturedReply c;
  c.reply("pick").ok_json("{not json");
  EXPECT_FALSE(c.get()->ok);
  EXPECT_EQ(c.get()->text, "command pick answered text that is not JSON");
}

// err adds no command name or prefix to the text it is given.
TEST(ReplyTest, ErrorTextIsPassedUnchanged) {
  CapturedReply c;
  c.reply("run_batch").err("A run is already in progress.");
  EXPECT_FALSE(c.get()->ok);
  EXPECT_EQ(c.get()->text, "A run is already in progress.");
}

// Serialising a string that is not UTF-8 throws in nlohmann's dump. The reply turns that into an
// error answer carrying the serialiser's message instead of letting it escape.
TEST(ReplyTest, ResultThatIsNotUtf8AnswersTheWritersError) {
  CapturedReply c;
  c.reply().ok(nlohmann::json(std::string("/tmp/\xff")));
  ASSERT_TRUE(c.get().has_value());
  EXPECT_FALSE(c.get()->ok);
  EXPECT_NE(c.get()->text.find("invalid UTF-8"), std::string::npos) << c.get()->text;
}

// Copies share one answered state. The first answer is delivered, every later call on any copy
// returns false, and destroying the copies delivers nothing more.
TEST(ReplyTest, FirstAnswerWinsAcrossCopies) {
  int delivered = 0;
  std::string text;
  {
    Reply reply("stop", [&](Answer a) {
      ++delivered;
      text = a.text;
    });
    Reply copy = reply;
    EXPECT_TRUE(copy.ok(nlohmann::json(nullptr)));
    EXPECT_FALSE(reply.err("late"));
    EXPECT_FALSE(copy.ok(nlohmann::json(1)));
    EXPECT_TRUE(reply.answered());
  }
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(text, "null");
}

// Only when the last copy goes unanswered is the error "command <name> ended without an answer"
// delivered, exactly once.
TEST(ReplyTest, UnansweredReplyAnswersAnErrorWhenTheLastCopyGoes) {
  int delivered = 0;
  Answer got;
  {
    Reply reply("pick", [&](Answer a) {
      ++delivered;
      got = a;
    });
    {
      Reply copy = reply;
    }
    EXPECT_EQ(delivered, 0);  // one copy is still there
  }
  EXPECT_EQ(delivered, 1);
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.text, "command pick ended without an answer");
}

// Each thread holds its own copy. Exactly one ok returns true, and the callback runs once.
TEST(ReplyTest, ThreadsRacingToAnswerDeliverOnce) {
  std::atomic<int> delivered{0};
  Reply reply("race", [&](Answer) { ++delivered; });
  std::vector<std::thread> threads;
  std::atomic<int> won{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([reply, i, &won] {
      if (reply.ok(nlohmann::json(i))) ++won;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(delivered.load(), 1);
  EXPECT_EQ(won.load(), 1);
}

}  // namespace
}  // namespace corvane
