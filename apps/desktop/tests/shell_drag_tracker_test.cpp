// The window's drag signals as the page's events, with the toolkit's quirks: the data
// comes during motion, and a leave with a time stamp comes just before each drop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drag_tracker.h"
#include "test_doubles.h"

namespace corvane {
namespace {

std::vector<std::string> names_and_payloads(const test::RecordingEventSink& sink) {
  std::vector<std::string> out;
  for (const auto& e : sink.events()) out.push_back(e.name + " " + e.payload);
  return out;
}

using Lines = std::vector<std::string>;

TEST(DragTrackerTest, DropAfterDataDuringMotionAndTheLeaveBeforeIt) {
  test::RecordingEventSink sink;
  DragTracker drag(sink);
  drag.motion();
  drag.data({"/in/Book 1.xlsx", "/in/folder"});
  drag.motion();
  drag.motion();
  EXPECT_TRUE(drag.leave(12345));  // held back: a drop follows
  EXPECT_FALSE(drag.drop());
  uint64_t gen = drag.generation();
  drag.settle(gen);  // the held leave's timer fires later and finds nothing to do
  EXPECT_EQ(names_and_payloads(sink),
            (Lines{"drag-enter null", R"(drag-drop {"paths":["/in/Book 1.xlsx","/in/folder"]})"}));
}

TEST(DragTrackerTest, RealLeaveAndHeldLeaveWithoutDrop) {
  test::RecordingEventSink sink;
  DragTracker drag(sink);
  drag.motion();
  EXPECT_FALSE(drag.leave(0));
  drag.motion();
  EXPECT_TRUE(drag.leave(99));
  drag.settle(drag.generation());  // no drop came: it was a leave after all
  EXPECT_EQ(names_and_payloads(sink),
            (Lines{"drag-enter null", "drag-leave null", "drag-enter null", "drag-leave null"}));
}

TEST(DragTrackerTest, MotionAfterHeldLeaveKeepsTheDragInside) {
  test::RecordingEventSink sink;
  DragTracker drag(sink);
  drag.motion();
  EXPECT_TRUE(drag.leave(7));
  drag.motion();
  drag.settle(drag.generation());
  EXPECT_EQ(names_and_payloads(sink), (Lines{"drag-enter null"}));
}

TEST(DragTrackerTest, DropWaitsForLateDataOrSettlesEmpty) {
  test::RecordingEventSink sink;
  DragTracker drag(sink);
  drag.motion();
  EXPECT_TRUE(drag.drop());
  drag.data({"/late.xlsm"});
  drag.motion();
  EXPECT_TRUE(drag.drop());
  drag.settle(drag.generation());
  EXPECT_EQ(names_and_payloads(sink), (Lines{"drag-enter null", R"(drag-drop {"paths":["/late.xlsm"]})",
                                             "drag-enter null", R"(drag-drop {"paths":[]})"}));
}

TEST(DragTrackerTest, StaleTimerOfAnEarlierDragDoesNothing) {
  test::RecordingEventSink sink;
  DragTracker drag(sink);
  drag.motion();
  EXPECT_TRUE(drag.leave(5));
  uint64_t first = drag.generation();
  drag.settle(first);
  drag.motion();  // a new drag
  EXPECT_TRUE(drag.leave(6));
  drag.settle(first);  // the first drag's timer, late
  EXPECT_EQ(names_and_payloads(sink), (Lines{"drag-enter null", "drag-leave null", "drag-enter null"}));
}

TEST(DragTrackerTest, DataOfEachDragIsItsOwnAndDataOutsideIsIgnored) {
  test::RecordingEventSink sink;
  DragTracker drag(sink);
  drag.data({"/stray"});
  drag.motion();
  drag.data({"/first"});
  drag.leave(0);
  drag.motion();
  EXPECT_TRUE(drag.drop());  // the first drag's paths do not carry over
  drag.data({"/second"});
  EXPECT_EQ(names_and_payloads(sink),
            (Lines{"drag-enter null", "drag-leave null", "drag-enter null", R"(drag-drop {"paths":["/second"]})"}));
}

TEST(DragTrackerTest, DropPayloadEscapesAndKeepsPathsThatAreNotUtf8) {
  // A path that is not UTF-8 as the page knows it: a NUL and its bytes in hexadecimal.
  EXPECT_EQ(DragTracker::drop_payload({"/a \"b\"\\c.xlsx", "/d/\xff.xlsx"}),
            "{\"paths\":[\"/a \\\"b\\\"\\\\c.xlsx\",\"\\u00002f642fff2e786c7378\"]}");
  EXPECT_EQ(DragTracker::drop_payload({}), R"({"paths":[]})");
}

}  // namespace
}  // namespace corvane
