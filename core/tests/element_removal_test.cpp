/*
 * Tests stream_removing_elements, which copies an XML member while dropping every element of one
 * local name with everything it holds. It also tests verify_element_removal, which compares a
 * source with a candidate and accepts only differences that such a removal explains. Both read
 * byte sources in chunks, report progress and look at the stop flag every 4096 events, and name
 * the part in their errors. The last test streams between real ZIP members.
 */
#include "engine/element_removal.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/limited_output.h"
#include "support/memory_file.h"
#include "support/metadata_fixtures.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "xml/event.h"
#include "zip/byte_streams.h"

namespace corvane {
namespace {

using test::outcome;

constexpr const char* kPart = "xl/externalLinks/externalLink1.xml";

// The filtered member, or the error, reading the source in chunks of `chunk` bytes.
std::string removal_of(const std::string& source, const std::string& element, size_t chunk = 8192) {
  // A failure comes back as its outcome text, so tests compare success and error in the same way.
  test::TestRun run;
  MemorySource in(source, chunk);
  StringSink out;
  Status s = stream_removing_elements(in, out, element, kPart, run.ctx);
  return s ? out.text() : outcome(s);
}

std::string check_of(const std::string& source, const std::string& candidate, const std::string& element,
                     size_t chunk = 8192) {
  test::TestRun run;
  MemorySource a(source, chunk), b(candidate, chunk);
  return outcome(verify_element_removal(a, b, element, kPart, run.ctx));
}

TEST(ElementRemoval, CutsEveryElementOfTheNameAndPassesItsCheck) {
  struct Case {
    std::string name;
    std::string source;
    std::string result;
  };
  // Names match by local name and in full: x:sheetDataSet goes, and a nested sheetDataSet goes
  // with its outer one, while sheetDataSetX and sheetDataSets stay. White space around a removed
  // element is kept, so its lines join. A removed root leaves nothing.
  const Case cases[] = {
      {"nested elements go whole",
       "<x:externalLink xmlns:x=\"n\"><x:externalBook><x:sheetDataSet><x:sheetData sheetId=\"0\">"
       "<x:sheetDataSet><x:row r=\"1\"/></x:sheetDataSet><x:cell/></x:sheetData></x:sheetDataSet>"
       "<x:sheetNames/></x:externalBook></x:externalLink>",
       "<x:externalLink xmlns:x=\"n\"><x:externalBook><x:sheetNames/></x:externalBook></x:externalLink>"},
      {"self-closing, and a longer name with the same start stays",
       "<?xml version=\"1.0\"?><e><sheetDataSet/><sheetDataSetX a='1'/><y:sheetDataSets/></e>",
       "<?xml version=\"1.0\"?><e><sheetDataSetX a='1'/><y:sheetDataSets/></e>"},
      {"comments, references, CDATA and instructions outside stay; inside they go",
       "<e><!--c-->a&amp;b<![CDATA[<x>]]><?pi d?><sheetDataSet><!--gone-->&lt;<![CDATA[z]]></sheetDataSet></e>",
       "<e><!--c-->a&amp;b<![CDATA[<x>]]><?pi d?></e>"},
      {"indentation around a removed element joins",
       "<e>\n  <a/>\n  <sheetDataSet>\n    <v>1</v>\n  </sheetDataSet>\n  <b/>\n</e>\n",
       "<e>\n  <a/>\n  \n  <b/>\n</e>\n"},
      {"a member without the element is written unchanged",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<e a=\"1\">\r\n<sheetNames>t</sheetNames></e>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<e "
       "a=\"1\">\r\n<sheetNames>t</sheetNames></e>"},
      {"the removed element as root", "<sheetDataSet><a/></sheetDataSet>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One-byte chunks split every tag, reference and CDATA marker, and seven-byte chunks end at
    // shifting offsets, so results must not depend on where reads end.
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{8192}}) {
      EXPECT_EQ(removal_of(c.source, "sheetDataSet", chunk), c.result) << chunk;
      // Each removal's own output must pass the check.
      EXPECT_EQ(check_of(c.source, c.result, "sheetDataSet", chunk), "ok") << chunk;
    }
  }
}

TEST(ElementRemoval, Errors) {
  // The error names the element whose end the text never reached.
  const std::string unterminated = "<e><sheetDataSet><row>";
  EXPECT_EQ(removal_of(unterminated, "sheetDataSet"),
            std::string("Package: XML in ") + kPart + ": the part ends inside a sheetDataSet");
  EXPECT_EQ(check_of(unterminated, "<e>", "sheetDataSet"),
            std::string("Package: XML in ") + kPart + ": the part ends inside a sheetDataSet");

  const std::string mismatched = "<e><a></b></e>";
  // Other malformations pass the reader's own message through.
  const std::string reader_text = std::string(xml_error_text(XmlErrorCode::MismatchedEndTag));
  EXPECT_EQ(removal_of(mismatched, "sheetDataSet"), std::string("Package: XML in ") + kPart + ": " + reader_text);
  EXPECT_EQ(check_of(mismatched, mismatched, "sheetDataSet"),
            std::string("Package: XML in ") + kPart + ": " + reader_text);
  // The check reports malformed XML from either side, here a well-formed source against a broken
  // candidate.
  EXPECT_EQ(check_of("<e><a></a></e>", mismatched, "sheetDataSet"),
            std::string("Package: XML in ") + kPart + ": " + reader_text);
}

TEST(ElementRemoval, CheckFindsEveryOtherDifference) {
  const std::string source = "<e a=\"1\">\n  <sheetDataSet><v>1</v></sheetDataSet>\n  <b>t</b>\n</e>";
  const std::string differs =
      std::string("Verification: ") + kPart + ": candidate differs from the original beyond the removed sheetDataSet";
  struct Case {
    std::string name;
    std::string candidate;
    std::string result;
  };
  const Case cases[] = {
      {"the filtered source", "<e a=\"1\">\n  \n  <b>t</b>\n</e>", "ok"},
      {"white space joined or dropped", "<e a=\"1\"><b>t</b></e>", "ok"},
      {"an attribute altered", "<e a=\"2\">\n  \n  <b>t</b>\n</e>", differs},
      {"the same attribute with the other quote", "<e a='1'>\n  \n  <b>t</b>\n</e>", differs},
      {"text altered", "<e a=\"1\">\n  \n  <b>u</b>\n</e>", differs},
      {"the removed element kept", source, differs},
      {"an element more", "<e a=\"1\">\n  \n  <b>t</b><c/>\n</e>", differs},
      {"text where the source has white space", "<e a=\"1\">x<b>t</b>\n</e>", differs},
      {"cut short", "<e a=\"1\">\n  \n  <b>t</b>\n", differs},
      {"something after the end", "<e a=\"1\">\n  \n  <b>t</b>\n</e><!---->", differs},
  };
  for (const auto& c : cases) EXPECT_EQ(check_of(source, c.candidate, "sheetDataSet"), c.result) << c.name;
}

std::string many_rows(size_t n) {
  std::string s = "<e>";
  for (size_t i = 0; i < n; ++i) s += "<r/>";
  return s + "</e>";
}

TEST(ElementRemoval, HeartbeatEvery4096EventsInItsStage) {
  const std::string source = many_rows(5000);
  {
    test::TestRun run;
    MemorySource in(source);
    StringSink out;
    ASSERT_TRUE(stream_removing_elements(in, out, "sheetDataSet", kPart, run.ctx));
    // One heartbeat is expected for 5000 rows, and its value is the stage's place: 0.15 for
    // removal, 0.85 for the check.
    EXPECT_EQ(run.sink.steps, std::vector<double>{0.15});
  }
  {
    test::TestRun run;
    MemorySource a(source), b(source);
    ASSERT_TRUE(verify_element_removal(a, b, "sheetDataSet", kPart, run.ctx));
    EXPECT_EQ(run.sink.steps, std::vector<double>{0.85});
  }
  {
    test::TestRun run;
    // Stopping before the calls makes both fail as Cancelled, with no detail, at their first
    // heartbeat.
    run.stop();
    MemorySource in(source);
    StringSink out;
    EXPECT_EQ(outcome(stream_removing_elements(in, out, "sheetDataSet", kPart, run.ctx)), "Cancelled: ");
    MemorySource a(source), b(source);
    EXPECT_EQ(outcome(verify_element_removal(a, b, "sheetDataSet", kPart, run.ctx)), "Cancelled: ");
    // Fewer than 4096 events never look at the stop flag.
    const std::string few = many_rows(100);
    MemorySource small(few);
    StringSink small_out;
    EXPECT_EQ(outcome(stream_removing_elements(small, small_out, "sheetDataSet", kPart, run.ctx)), "ok");
  }
}

// From a member of one archive into the open entry of a written one, and the check over
// both members.
TEST(ElementRemoval, StreamsBetweenZipMembers) {
  std::string xml = "<externalLink><externalBook><sheetDataSet>";
  // 20000 entries make the removed element span many reads of the member.
  for (int i = 0; i < 20000; ++i) xml += "<sheetData sheetId=\"" + std::to_string(i) + "\"/>";
  xml += "</sheetDataSet></externalBook></externalLink>";
  test::ZipBuilder zip;
  zip.add(kPart, xml);
  File source = test::memory_file(zip.build());
  auto archive = ZipArchive::open(source);
  ASSERT_TRUE(archive);

  test::TempDir dir;
  const auto path = dir / "out.zip";
  File file = std::move(*create_new_file(path));
  {
    // The output is capped at 1 MiB, far above the filtered member.
    LimitedOutput output(file, 1 << 20);
    ZipWriter writer(output);
    // The entry is started before streaming, because the sink writes into the writer's open entry.
    ASSERT_TRUE(writer.start_file(kPart, EntryOptions{}));
    auto member = archive->open_entry(0);
    ASSERT_TRUE(member);
    ZipEntrySource in(*member);
    ZipEntrySink out(writer);
    test::TestRun run;
    ASSERT_TRUE(stream_removing_elements(in, out, "sheetDataSet", kPart, run.ctx));
    // finish completes the archive inside the scope, before the file is reopened for reading.
    ASSERT_TRUE(writer.finish());
  }
  File written = std::move(*File::open_read(path));
  auto candidate = ZipArchive::open(written);
  ASSERT_TRUE(candidate);
  auto member = candidate->open_entry(0);
  ASSERT_TRUE(member);
  // The expected member is 14 + 14 + 15 + 15 = 58 bytes, so a 64-byte buffer can hold it whole.
  std::string body(64, '\0');
  auto n = member->read(body.data(), body.size());
  ASSERT_TRUE(n);
  EXPECT_EQ(body.substr(0, *n), "<externalLink><externalBook></externalBook></externalLink>");

  // Fresh entries are opened, because the first ones were already read through.
  auto again = archive->open_entry(0);
  auto written_member = candidate->open_entry(0);
  ASSERT_TRUE(again && written_member);
  ZipEntrySource a(*again), b(*written_member);
  test::TestRun run;
  EXPECT_TRUE(verify_element_removal(a, b, "sheetDataSet", kPart, run.ctx));
}

}  // namespace
}  // namespace corvane
