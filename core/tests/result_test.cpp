/*
 * Tests WorkbookResult::failed, the failure kind names and the outcome names used when a result is
 * serialised, and the message shown when a destination already exists.
 */
#include "engine/result.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Both byte counts take the source length, so a failed workbook shows no change in size and no
// savings.
TEST(WorkbookResult, FailedKeepsThePathAndTheSourceLengthOnBothSides) {
  auto r = WorkbookResult::failed("in/book.xlsx", "not started: the run was stopped", FailureKind::Stopped, 1234);
  EXPECT_EQ(r.path, std::filesystem::path("in/book.xlsx"));
  EXPECT_EQ(r.before_bytes, 1234u);
  EXPECT_EQ(r.after_bytes, 1234u);
  EXPECT_TRUE(r.savings.empty());
  ASSERT_NE(r.outcome.failed(), nullptr);
  EXPECT_EQ(r.outcome.failed()->error, "not started: the run was stopped");
  EXPECT_EQ(r.outcome.failed()->why, FailureKind::Stopped);
  EXPECT_EQ(r.outcome.name(), "failed");
}

TEST(WorkbookResult, SerialisedNames) {
  EXPECT_EQ(failure_kind_name(FailureKind::DestinationTaken), "destination_taken");
  EXPECT_EQ(failure_kind_name(FailureKind::NameTaken), "name_taken");
  EXPECT_EQ(failure_kind_name(FailureKind::Stopped), "stopped");
  EXPECT_EQ(failure_kind_name(FailureKind::Other), "other");
  // Other's underlying value is pinned at 3, so the order of the enumerators cannot move.
  EXPECT_EQ(static_cast<int>(FailureKind::Other), 3);
  EXPECT_EQ(Outcome(Outcome::Shrunk{}).name(), "shrunk");
  EXPECT_EQ(Outcome(Outcome::Unchanged{std::string(kSavingBelowThreshold)}).name(), "unchanged");
}

// The system's message is kept in parentheses after the sentence, word for word.
TEST(WorkbookResult, DestinationTakenText) {
  EXPECT_EQ(destination_taken_text("/out/book.xlsx", "File exists (os error 17)"),
            "/out/book.xlsx is already there. Nothing was overwritten. (File exists (os error 17))");
}

}  // namespace
}  // namespace corvane
