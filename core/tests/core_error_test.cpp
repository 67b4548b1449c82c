/*
 * Tests how CoreError and the IoError and ZipError it can carry render as text, which ErrorKind
 * each constructor gives, and how Result, Status and the TRY and TRY_ASSIGN macros carry the first
 * failure out of a chain of calls. A display is the kind's prefix followed by the detail. A
 * ZipError adds a second prefix of its own inside "invalid ZIP: ", and CoreError::other shows its
 * message alone. An error built from errno also appends the OS code.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "base/core_error.h"

namespace corvane {
namespace {

TEST(CoreError, DisplayFormsOfEveryKind) {
  struct Case {
    CoreError error;
    std::string display;
  };
  // The helpers xml_read_error and verification_error put the part name before the detail. The
  // name given to non_utf8_member_name_error never reaches the display, so a member name that is
  // not UTF-8 is never written out.
  const Case cases[] = {
      {IoError::custom("output byte limit exceeded"), "I/O error: output byte limit exceeded"},
      {ZipError::invalid("bad header"), "invalid ZIP: invalid Zip archive: bad header"},
      {ZipError::unsupported("spanned"), "invalid ZIP: unsupported Zip archive: spanned"},
      {ZipError::not_found(), "invalid ZIP: specified file not found in archive"},
      {ZipError::io(IoError::custom("short")), "invalid ZIP: i/o error: short"},
      {ZipError{ZipError::Kind::InvalidPassword, {}}, "invalid ZIP: provided password is incorrect"},
      {ZipError{ZipError::Kind::UnsupportedCompression, "12"}, "invalid ZIP: compression method not supported: 12"},
      {CoreError::package("empty ZIP"), "invalid package: empty ZIP"},
      {CoreError::other("That folder already holds a workbook you queued. Choose a different one."),
       "That folder already holds a workbook you queued. Choose a different one."},
      {CoreError::unsupported("ZIP64"), "unsupported input: ZIP64"},
      {CoreError::resource_limit("input bytes"), "resource limit exceeded: input bytes"},
      {CoreError::verification("contents differ for a.xml"), "verification failed: contents differ for a.xml"},
      {CoreError::not_workbook("advice."), "not an Excel workbook: advice."},
      {CoreError::cancelled(), "operation cancelled"},
      {xml_read_error("xl/externalLinks/externalLink1.xml", "unexpected end"),
       "invalid package: XML in xl/externalLinks/externalLink1.xml: unexpected end"},
      {verification_error("xl/worksheets/sheet1.xml", "row 4 is missing from the candidate"),
       "verification failed: xl/worksheets/sheet1.xml: row 4 is missing from the candidate"},
      {workbook_part_missing_error(), "invalid package: workbook part missing"},
      {non_utf8_member_name_error("\xff\xfe"), "unsupported input: non-UTF-8 member name"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.display);
}

TEST(CoreError, KindsFollowTheirConstructors) {
  EXPECT_EQ(CoreError(IoError::custom("x")).kind(), ErrorKind::Io);
  EXPECT_EQ(CoreError(ZipError::not_found()).kind(), ErrorKind::Zip);
  EXPECT_EQ(xml_read_error("p", "e").kind(), ErrorKind::Package);
  EXPECT_EQ(verification_error("p", "m").kind(), ErrorKind::Verification);
  EXPECT_EQ(non_utf8_member_name_error("x").kind(), ErrorKind::Unsupported);
  // "operation cancelled" is 9 + 1 + 9 = 19 bytes, so the cancelled error's display holds that
  // phrase and nothing more.
  EXPECT_EQ(CoreError::cancelled().display().size(), 19u);
}

TEST(CoreError, OsErrorsCarryTheirCodeAndOthersDoNot) {
  IoError os = IoError::from_errno(ENOENT);
  // from_errno writes the system message followed by "(os error N)", and this check expects N to
  // be 2 for ENOENT.
  EXPECT_EQ(os.text(), "No such file or directory (os error 2)");
  EXPECT_EQ(CoreError(os).display(), "I/O error: No such file or directory (os error 2)");
  // The errno stays reachable as os_code through io(), so a caller can branch on it without
  // parsing text.
  EXPECT_EQ(CoreError(os).io().os_code, ENOENT);
  // A custom error carries no code, so its text is the message alone, with no "(os error" suffix.
  EXPECT_EQ(IoError::custom("failed to fill whole buffer").text(), "failed to fill whole buffer");
}

// half fails with a package error on any odd input, so a chain of halvings fails at the first odd
// value along the way.
Result<int> half(int v) {
  if (v % 2) return fail(CoreError::package("odd"));
  return v / 2;
}

Result<int> quarter(int v) {
  // TRY_ASSIGN returns the error out of quarter as soon as half fails, and otherwise binds the
  // value. For 6, the first half gives 3, and half(3) then fails with "odd".
  TRY_ASSIGN(int h, half(v));
  TRY_ASSIGN(int q, half(h));
  return q;
}

Status check_even(int v) {
  // TRY drops the value of a successful result and returns only a failure.
  TRY(half(v));
  return ok();
}

TEST(CoreError, PropagationMacrosMoveTheFirstError) {
  EXPECT_EQ(*quarter(8), 2);
  // text() gives the detail alone, while display() adds the kind prefix, as the last check shows.
  EXPECT_EQ(quarter(6).error().text(), "odd");
  EXPECT_TRUE(check_even(4));
  EXPECT_EQ(check_even(3).error().display(), "invalid package: odd");
}

}  // namespace
}  // namespace corvane
