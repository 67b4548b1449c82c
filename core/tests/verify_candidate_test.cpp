/*
 * Checks verify_candidate, which proves a rewritten package against its source using member tables
 * recorded by two earlier inspections and the plan's removed, rewritten and streamed names. Each
 * table case starts both packages from kPackage and lets plan reshape them. Both tables are then
 * recorded from zips built at that point. Then tamper changes the members, so the files the check
 * reads no longer match the tables. Separate tests cover content types kept in the tables,
 * progress after the 85 percent mark, and a stop seen between chunks of a large member.
 */
#include "engine/verify_candidate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "base/hash.h"
#include "support/engine_support.h"
#include "support/memory_file.h"
#include "support/zip_builder.h"

namespace corvane {
namespace {

using test::ZipBuilder;

// One zip entry as the tests describe it; zip_of makes a name ending in '/' a directory entry, so
// data is not used for those.
struct Member {
  std::string name;
  std::string data;
};

// Each row adds 32 to 38 bytes, so the 9000 rows make a body of about 340,000 bytes, which the
// check cannot read in a single step.
std::string big_sheet() {
  std::string s = "<worksheet><sheetData>";
  for (int r = 1; r <= 9000; ++r)
    s += "<row r=\"" + std::to_string(r) + "\"><c><v>" + std::to_string(r) + "</v></c></row>";
  return s + "</sheetData></worksheet>";
}

// Mixes a directory entry, a zero-length member and one large member with small ones, so every
// case runs over all these kinds at once.
const std::vector<Member> kPackage = {
    {"[Content_Types].xml", "<Types/>"},
    {"xl/", ""},
    {"xl/worksheets/sheet1.xml", big_sheet()},  // several 64 KiB chunks
    {"xl/empty.bin", ""},
    {"xl/workbook.xml", "<workbook a=\"1\"/>"},
    {"xl/calcChain.xml", "<calcChain/>"},
};

// Adds members in vector order, so reordering the vector reorders the zip; every name must be
// non-empty because its last character is read.
ZipBuilder zip_of(const std::vector<Member>& members) {
  ZipBuilder zip;
  for (const Member& m : members) {
    if (m.name.back() == '/') zip.add_directory(m.name);
    else zip.add(m.name, m.data);
  }
  return zip;
}

// Returns the first member with exactly this name for editing in place; the name must be present,
// since the search result is dereferenced without a check.
Member& member(std::vector<Member>& members, std::string_view name) {
  return *std::find_if(members.begin(), members.end(), [&](const Member& m) { return m.name == name; });
}

void drop(std::vector<Member>& members, std::string_view name) {
  std::erase_if(members, [&](const Member& m) { return m.name == name; });
}

// The source and candidate as the two inspections recorded them, then the files as
// they are when the check runs.
struct Files {
  std::vector<Member> source = kPackage;
  std::vector<Member> candidate = kPackage;
  std::set<std::string> removed;
  // Maps a name to the exact body the plan writes for it; the check compares candidate bytes with
  // it, not only the length.
  std::map<std::string, std::string> rewritten;
  // Names whose contents this check leaves alone, so a changed body there still passes.
  std::set<std::string> streamed;
};

struct Case {
  const char* label;
  std::function<void(Files&)> plan;    // before the inspections recorded the tables
  std::function<void(Files&)> tamper;  // after: the files change, the tables stay
  std::string error;                   // empty: the check passes
};

void nothing(Files&) {}

// Sets the last byte to 'x', or to 'y' if it already is 'x', so the byte always changes while the
// length stays; the sheet ends in '>' and becomes 'x'. The member must be non-empty.
void flip_last_byte(std::vector<Member>& members, std::string_view name) {
  std::string& d = member(members, name).data;
  d.back() = d.back() == 'x' ? 'y' : 'x';
}

TEST(VerifyCandidate, ProvesTheCandidateAgainstSourceAndPlan) {
  const std::string sheet = "xl/worksheets/sheet1.xml";
  // Extra, missing, removed-but-present and case-changed names all give one error; central
  // directory order alone does not matter.
  const std::vector<Case> cases = {
      {"an exact copy", nothing, nothing, ""},
      {"the same members in another central order",
       [](Files& s) { std::reverse(s.candidate.begin(), s.candidate.end()); }, nothing, ""},
      {"one member more than planned", [](Files& s) { s.candidate.push_back({"xl/extra.xml", "<x/>"}); }, nothing,
       "verification failed: member sets differ from the plan"},
      {"one member missing", [](Files& s) { drop(s.candidate, "xl/calcChain.xml"); }, nothing,
       "verification failed: member sets differ from the plan"},
      {"a name in other letter case", [](Files& s) { member(s.candidate, "xl/workbook.xml").name = "xl/Workbook.xml"; },
       nothing, "verification failed: member sets differ from the plan"},
      {"a removed member left out",
       [](Files& s) {
         s.removed = {"xl/calcChain.xml"};
         drop(s.candidate, "xl/calcChain.xml");
       },
       nothing, ""},
      {"a removed member still there", [](Files& s) { s.removed = {"xl/calcChain.xml"}; }, nothing,
       "verification failed: member sets differ from the plan"},
      {"a rewritten member holding its body",
       [](Files& s) {
         s.rewritten = {{"xl/workbook.xml", "<workbook/>"}};
         member(s.candidate, "xl/workbook.xml").data = "<workbook/>";
       },
       nothing, ""},
      {"a rewritten member of the planned length with other bytes",
       [](Files& s) {
         // Both bodies are eleven bytes with one letter changed, so only a byte comparison can
         // catch it.
         s.rewritten = {{"xl/workbook.xml", "<workbook/>"}};
         member(s.candidate, "xl/workbook.xml").data = "<workbooc/>";
       },
       nothing, "verification failed: rewritten member does not match the plan: xl/workbook.xml"},
      {"a rewritten member left as it was", [](Files& s) { s.rewritten = {{"xl/workbook.xml", "<workbook/>"}}; },
       nothing, "verification failed: rewritten member does not match the plan: xl/workbook.xml"},
      {"an unchanged member recorded with other contents",
       [](Files& s) { member(s.candidate, "xl/workbook.xml").data = "<workbook a=\"2\"/>"; }, nothing,
       "verification failed: contents differ for xl/workbook.xml"},
      {"a streamed member is left to its own check",
       [&](Files& s) {
         // The streamed sheet is shortened in the candidate before its table is recorded, yet the
         // check still passes.
         s.streamed = {sheet};
         member(s.candidate, sheet).data = "<worksheet/>";
       },
       nothing, ""},
      {"candidate bytes differ from what its inspection recorded", nothing,
       [&](Files& s) { flip_last_byte(s.candidate, sheet); },
       "verification failed: bytes differ for xl/worksheets/sheet1.xml"},
      {"the source changed after the candidate was written", nothing,
       [&](Files& s) { flip_last_byte(s.source, sheet); },
       "verification failed: bytes differ for xl/worksheets/sheet1.xml"},
      {"both changed alike after their inspections", nothing,
       [&](Files& s) {
         // The same byte flipped on both sides keeps them equal to each other but not to what was
         // recorded; the expected text shows this is reported as a source change, not a byte
         // difference.
         flip_last_byte(s.source, sheet);
         flip_last_byte(s.candidate, sheet);
       },
       "verification failed: source changed while checking xl/worksheets/sheet1.xml"},
      {"both members grew past the recorded size", nothing,
       [&](Files& s) {
         // Appending leaves all recorded bytes intact, so only the size no longer matching the
         // tables fails, whether one side grows or both.
         member(s.source, sheet).data += "!";
         member(s.candidate, sheet).data += "!";
       },
       "verification failed: length changed for xl/worksheets/sheet1.xml"},
      {"the candidate member grew past the recorded size", nothing,
       [&](Files& s) { member(s.candidate, sheet).data += "!"; },
       "verification failed: length changed for xl/worksheets/sheet1.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Files s;
    c.plan(s);
    const auto source_table = test::member_table(zip_of(s.source));
    const auto candidate_table = test::member_table(zip_of(s.candidate));
    // Tamper runs after the tables were taken and before the files are built, so the files hold
    // bytes the tables do not describe, while plan's edits are part of the tables.
    c.tamper(s);
    File source = test::memory_file(zip_of(s.source).build());
    File candidate = test::memory_file(zip_of(s.candidate).build());
    test::TestRun wb;
    auto r =
        verify_candidate(source, candidate, source_table, candidate_table, s.removed, s.rewritten, s.streamed, wb.ctx);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().display();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().display(), c.error);
    }
  }
}

TEST(VerifyCandidate, AKeptMemberMustKeepItsContentType) {
  const ZipBuilder zip = zip_of(kPackage);
  auto source_table = test::member_table(zip);
  for (PartEntry& p : source_table) p.content_type = "application/xml";
  auto candidate_table = source_table;
  File source = test::memory_file(zip.build());
  File candidate = test::memory_file(zip.build());
  test::TestRun wb;
  ASSERT_TRUE(verify_candidate(source, candidate, source_table, candidate_table, {}, {}, {}, wb.ctx));
  // Only the candidate's last entry loses its type while the source table keeps it; the first call
  // showed the tables passed when they matched.
  candidate_table.back().content_type.reset();
  auto r = verify_candidate(source, candidate, source_table, candidate_table, {}, {}, {}, wb.ctx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "verification failed: content type changed for " + candidate_table.back().name);
}

TEST(VerifyCandidate, ProgressStaysInTheVerifyStageAndEndsAtOne) {
  const ZipBuilder zip = zip_of(kPackage);
  const auto table = test::member_table(zip);
  File source = test::memory_file(zip.build());
  File candidate = test::memory_file(zip.build());
  test::TestRun wb;
  // Starting at 85 percent, every announced fraction must lie above 0.85 and at most 1.0, and the
  // last must be exactly 1.0.
  wb.last_percent = 85;  // where recompression leaves it
  ASSERT_TRUE(verify_candidate(source, candidate, table, table, {}, {}, {}, wb.ctx));
  ASSERT_FALSE(wb.sink.steps.empty());
  for (double f : wb.sink.steps) {
    EXPECT_GT(f, 0.85);
    EXPECT_LE(f, 1.0);
  }
  EXPECT_DOUBLE_EQ(wb.sink.steps.back(), 1.0);
}

TEST(VerifyCandidate, StopDuringALargeMemberEndsTheCheck) {
  const ZipBuilder zip =
      zip_of({{"xl/worksheets/sheet1.xml", big_sheet()}, {"xl/zz.xml", "<w/>"}});  // checked after the sheet
  const auto table = test::member_table(zip);
  File source = test::memory_file(zip.build());
  File candidate = test::memory_file(zip.build());
  test::TestRun wb;
  wb.last_percent = 85;
  wb.sink.on_step = [&](double) { wb.stop(); };
  auto r = verify_candidate(source, candidate, table, table, {}, {}, {}, wb.ctx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "operation cancelled");
  // The first announcement inside the member was the last: the stop is seen before the
  // next chunk is read.
  ASSERT_EQ(wb.sink.steps.size(), 1u);
  EXPECT_LT(wb.sink.steps[0], 1.0);
}

}  // namespace
}  // namespace corvane
