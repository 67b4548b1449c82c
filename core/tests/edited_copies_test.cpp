/*
 * Tests xml_fault, which names the first thing that keeps a text from reading as XML. It also
 * tests check_edited_copies, which judges each rewritten part against its source, and
 * copy_inspection_error, which recasts errors found while inspecting the written copy. An edited
 * copy fails only when it is malformed while its source is well-formed. That source comes from the
 * retained parts or is read from the archive within a byte limit. A source that is malformed, over
 * the limit or absent leaves the copy unjudged.
 */
#include "engine/edited_copies.h"

#include <gtest/gtest.h>

#include "engine/checks.h"
#include "support/memory_file.h"
#include "support/metadata_fixtures.h"
#include "support/zip_builder.h"

namespace corvane {
namespace {

using test::outcome;

TEST(XmlFault, SaysWhatKeepsATextFromReadingAsXml) {
  // A stray "-->" outside a comment is plain text, so in those cases only the end tag decides.
  // Attributes need white space between them.
  const std::pair<std::string, std::string> cases[] = {
      {"<?xml version=\"1.0\"?>\n<r a=\"1\"><!-- c --><c/></r>\n", ""},
      {"<r><c></r>", "end tag does not match the open element"},
      {"<r>--></r>", ""},
      {"<r>--></Override>", "end tag does not match the open element"},
      {"<r><c>", "the part ends inside an element"},
      {"<!-- only a comment -->", "the part holds no element"},
      {"<r/><r/>", "a second root element"},
      {"<r a=\"1\"b=\"2\"/>", "white space missing before an attribute"},
  };
  for (const auto& [text, fault] : cases) {
    test::TestRun run;
    auto found = xml_fault(text, run.ctx);
    ASSERT_TRUE(found) << found.error().display();
    // An empty optional means no fault, so it is compared as the empty string.
    EXPECT_EQ(found->value_or(""), fault) << text;
  }
}

// A package with a pivot cache definition kept in memory and one that is not.
struct Edited {
  test::ZipBuilder zip;
  // Retained parts are keyed by the lower-cased member name.
  RetainedParts kept;
  PartEdits edits;
  std::string bytes;
  File file;

  Edited() {
    zip.add("[Content_Types].xml", "<Types><Override PartName=\"/xl/calcChain.xml\"/></Types>");
    kept["[content_types].xml"] = "<Types><Override PartName=\"/xl/calcChain.xml\"/></Types>";
    zip.add("xl/pivotCache/pivotCacheDefinition1.xml", "<pivotCacheDefinition r:id=\"rId1\"/>");
    zip.add("xl/broken.xml", "<r><c></r>");
    // The broken part is malformed both in the archive and in memory, so no edit of it is ever
    // blamed on the copy.
    kept["xl/broken.xml"] = "<r><c></r>";
  }

  // The archive is rebuilt from the added parts on each call. bytes and file are members so that
  // the storage behind the opened archive outlives the check. limit caps the bytes read from the
  // archive to fetch a source.
  Status check(uint64_t limit = 1 << 20) {
    bytes = zip.build();
    file = test::memory_file(bytes);
    auto archive = ZipArchive::open(file);
    if (!archive) return fail(archive.error());
    test::TestRun run;
    return check_edited_copies(edits, kept, *archive, limit, run.ctx);
  }
};

TEST(CheckEditedCopies, AnEditThatBrokeAWellFormedPartIsTheCopysFault) {
  struct Case {
    const char* label;
    std::string name;
    std::string body;
    uint64_t limit;
    std::string result;
  };
  const Case cases[] = {
      {"a well-formed copy", "[Content_Types].xml", "<Types></Types>", 1 << 20, "ok"},
      {"a copy cut inside a comment", "[Content_Types].xml", "<Types>--></Override></Types>", 1 << 20,
       "Verification: edited copy of [Content_Types].xml is not well-formed: end tag does not match the open "
       "element"},
      {"a source read from the archive", "xl/pivotCache/pivotCacheDefinition1.xml", "<pivotCacheDefinition", 1 << 20,
       "Verification: edited copy of xl/pivotCache/pivotCacheDefinition1.xml is not well-formed: input ends "
       "inside a tag"},
      // A source that did not read as XML itself: the edit made nothing worse.
      {"a broken source", "xl/broken.xml", "<r><c></r><d>", 1 << 20, "ok"},
      // A source that cannot be had leaves its copy unjudged.
      {"a source over the limit", "xl/pivotCache/pivotCacheDefinition1.xml", "<pivotCacheDefinition", 4, "ok"},
      {"a source not in the archive", "xl/other.xml", "<x", 1 << 20, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Edited e;
    e.edits.rewritten[c.name] = c.body;
    // With a limit of 4, the pivot cache definition cannot be read, so its truncated copy passes.
    EXPECT_EQ(outcome(e.check(c.limit)), c.result);
  }
}

TEST(CopyInspectionError, ARefusalOfTheWrittenCopyBlamesTheCopy) {
  struct Case {
    CoreError error;
    std::string display;
  };
  // Package, unsupported and ZIP errors from the written copy become verification failures naming
  // the copy. Resource limits, I/O errors, cancellation and verification failures pass through
  // unchanged.
  const Case cases[] = {
      {CoreError::package("metadata XML: end tag does not match the open element"),
       "verification failed: the written copy failed its own inspection: invalid package: metadata XML: end tag "
       "does not match the open element"},
      {CoreError::unsupported("signature or macro relationship"),
       "verification failed: the written copy failed its own inspection: unsupported input: signature or macro "
       "relationship"},
      {ZipError::invalid("bad"),
       "verification failed: the written copy failed its own inspection: invalid ZIP: "
       "invalid Zip archive: bad"},
      {CoreError::resource_limit("input bytes"), "resource limit exceeded: input bytes"},
      {IoError::custom("short read"), "I/O error: short read"},
      {CoreError::cancelled(), "operation cancelled"},
      {CoreError::verification("x"), "verification failed: x"},
  };
  for (const Case& c : cases) {
    const CoreError mapped = copy_inspection_error(c.error);
    EXPECT_EQ(mapped.display(), c.display);
  }
}

}  // namespace
}  // namespace corvane
