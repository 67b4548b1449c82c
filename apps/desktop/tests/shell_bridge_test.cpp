// Routing of the page's calls: who may call, what reaches the command handler, and the
// one dialog the page may open.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "bridge.h"
#include "test_doubles.h"

namespace corvane {
namespace {

using nlohmann::json;
using test::CapturedReply;

// The only page origin whose calls reach the handler or the dialog service.
constexpr std::string_view kPage = "corvane://app/index.html";

// Polls every 10 ms up to 500 times, about five seconds, because the answer may come from a pool
// thread. On timeout it records a failure and returns a default Answer.
Answer wait_for(const CapturedReply& c) {
  for (int i = 0; i < 500; ++i) {
    if (auto a = c.get()) return *a;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "no answer";
  return {};
}

// The handler records every call. It answers "stop" with null, throws for "explode", and claims
// "silent" without ever answering. Returning false for any other name makes the bridge report the
// command as unknown.
class BridgeTest : public ::testing::Test {
 protected:
  // tasks and dialogs are declared before bridge, so they are constructed by the time the bridge
  // takes them. Moving bridge above them would hand it an unconstructed pool.
  BridgeTest() : bridge(tasks) {
    bridge.set_dialog_service(dialogs);
    bridge.set_command_handler([this](std::string_view name, const json& args, Reply reply) {
      calls.push_back({std::string(name), args});
      if (name == "stop") {
        reply.ok(json(nullptr));
        return true;
      }
      if (name == "explode") throw std::runtime_error("boom");
      if (name == "silent") return true;
      return false;
    });
  }

  // Sends one raw message as if from the given page and blocks until its single answer arrives.
  Answer call(std::string_view page, std::string_view message) {
    CapturedReply c;
    bridge.dispatch(page, message, c.deliver());
    return wait_for(c);
  }

  struct Call {
    std::string name;
    json args;
  };
  // Two workers, so a blocked task does not stall every other call.
  TaskPool tasks{2};
  std::shared_ptr<test::ScriptedDialogService> dialogs = std::make_shared<test::ScriptedDialogService>();
  Bridge bridge;
  std::vector<Call> calls;
};

TEST_F(BridgeTest, HandlerGetsNameAndArguments) {
  Answer a = call(kPage, R"({"kind":"invoke","cmd":"stop","args":{"x":[1,2]}})");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, "null");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "stop");
  EXPECT_EQ(calls[0].args, json::parse(R"({"x":[1,2]})"));
}

// The origin check comes before parsing and before any routing. Neither the command handler nor
// the dialog service is reached from a foreign page, and the empty origin is foreign too.
TEST_F(BridgeTest, CallsFromAnyOtherPageAreRefusedBeforeTheHandler) {
  for (std::string_view page :
       {"file:///tmp/Book.xlsx", "https://example.org/", "about:blank", "corvane://other/index.html", ""}) {
    Answer a = call(page, R"({"kind":"invoke","cmd":"stop","args":{}})");
    EXPECT_FALSE(a.ok) << page;
    EXPECT_EQ(a.text, kForeignPageText) << page;
  }
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(call("file:///x", R"({"kind":"dialog","options":{"directory":true}})").text, kForeignPageText);
  EXPECT_EQ(dialogs->folder_requests(), 0);
}

// Anything that is not an object with string kind "invoke" and a string cmd gets the generic
// malformed text. A well-formed call whose args is not an object gets an error that names the
// command.
TEST_F(BridgeTest, MalformedAndBadlyTypedCalls) {
  struct Case {
    const char* message;
    std::string error;
  };
  const Case cases[] = {
      {"", std::string(kMalformedCallText)},
      {"[1]", std::string(kMalformedCallText)},
      {R"({"cmd":"stop"})", std::string(kMalformedCallText)},
      {R"({"kind":"invoke"})", std::string(kMalformedCallText)},
      {R"({"kind":"invoke","cmd":5})", std::string(kMalformedCallText)},
      {R"({"kind":"other","cmd":"stop"})", std::string(kMalformedCallText)},
      {R"({"kind":"invoke","cmd":"stop","args":[1]})", "arguments of command stop must be an object"},
      {R"({"kind":"invoke","cmd":"stop","args":"x"})", "arguments of command stop must be an object"},
  };
  for (const Case& c : cases) {
    Answer a = call(kPage, c.message);
    EXPECT_FALSE(a.ok) << c.message;
    EXPECT_EQ(a.text, c.error) << c.message;
  }
  EXPECT_TRUE(calls.empty());
}

// An absent args field reaches the handler as {}, not null.
TEST_F(BridgeTest, MissingArgumentsAreAnEmptyObject) {
  EXPECT_TRUE(call(kPage, R"({"kind":"invoke","cmd":"stop"})").ok);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, json::object());
}

// Names match case-sensitively, so "Stop" is unknown. A handler that claims a call but drops its
// Reply yields the unanswered error. A thrown exception becomes "command <name> failed: <what>".
TEST_F(BridgeTest, UnknownUnansweredAndThrowingCommands) {
  EXPECT_EQ(call(kPage, R"({"kind":"invoke","cmd":"Stop","args":{}})").text, "unknown command: Stop");
  EXPECT_EQ(call(kPage, R"({"kind":"invoke","cmd":"silent","args":{}})").text,
            "command silent ended without an answer");
  EXPECT_EQ(call(kPage, R"({"kind":"invoke","cmd":"explode","args":{}})").text, "command explode failed: boom");
}

// A bridge with no handler set answers every command as unknown, not as a failure.
TEST_F(BridgeTest, NoHandlerMeansEveryCommandIsUnknown) {
  Bridge bare(tasks);
  CapturedReply c;
  bare.dispatch(kPage, R"({"kind":"invoke","cmd":"transforms","args":{}})", c.deliver());
  EXPECT_EQ(wait_for(c).text, "unknown command: transforms");
}

// Only an object with directory true, and optionally multiple false, opens a folder dialog. Any
// other key, value type or null is refused, as is a dialog call with no options, and the dialog
// service is never asked.
TEST_F(BridgeTest, OnlyTheSingleFolderDialogIsOpenToThePage) {
  EXPECT_TRUE(is_folder_dialog_request(json::parse(R"({"directory":true,"multiple":false})")));
  EXPECT_TRUE(is_folder_dialog_request(json::parse(R"({"directory":true})")));
  for (const char* refused :
       {R"({})", R"({"multiple":false})", R"({"directory":false})", R"({"directory":true,"multiple":true})",
        R"({"directory":1})", R"({"directory":true,"multiple":null})", R"({"directory":true,"defaultPath":"/etc"})",
        R"({"directory":true,"filters":[]})", R"([])", R"(null)"}) {
    EXPECT_FALSE(is_folder_dialog_request(json::parse(refused))) << refused;
    Answer a = call(kPage, std::string(R"({"kind":"dialog","options":)") + refused + "}");
    EXPECT_EQ(a.text, kDialogRefusedText) << refused;
  }
  EXPECT_EQ(call(kPage, R"({"kind":"dialog"})").text, kDialogRefusedText);
  EXPECT_EQ(dialogs->folder_requests(), 0);
}

// The scripted service answers queued requests in order. A chosen path comes back as a JSON string
// with quotes escaped, a dismissal as null, and bytes that are not UTF-8 as an error. All three
// requests are counted.
TEST_F(BridgeTest, FolderDialogAnswersPathNullOrRefusesBytesThatAreNotUtf8) {
  dialogs->answer_folder("/home/me/Out \"copies\"");
  dialogs->answer_folder(std::nullopt);
  dialogs->answer_folder("/home/me/\xff");
  const char* message = R"({"kind":"dialog","options":{"directory":true,"multiple":false}})";
  Answer chosen = call(kPage, message);
  EXPECT_TRUE(chosen.ok);
  EXPECT_EQ(chosen.text, R"("/home/me/Out \"copies\"")");
  Answer dismissed = call(kPage, message);
  EXPECT_TRUE(dismissed.ok);
  EXPECT_EQ(dismissed.text, "null");
  Answer bad = call(kPage, message);
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.text, kInvalidUtf8PathText);
  EXPECT_EQ(dialogs->folder_requests(), 3);
  EXPECT_TRUE(calls.empty());  // the dialog never reaches the application's handler
}

}  // namespace
}  // namespace corvane
