#include "package/checked_source.h"

#include <gtest/gtest.h>

#include "support/engine_support.h"
#include "support/memory_file.h"
#include "support/metadata_fixtures.h"
#include "support/zip_builder.h"

namespace corvane {
namespace {

// What a consumer's outcome becomes once the member it read is proved: the change of the
// member comes before the consumer's own failure, a stop before everything, and an
// unchanged member leaves the consumer's outcome as it was.
TEST(CheckedSource, AChangedMemberExplainsTheFailureOfItsConsumerButNotAStop) {
  test::ZipBuilder zip;
  zip.add("xl/worksheets/sheet1.xml", std::string(100000, 'a'));
  const std::vector<PartEntry> seen = test::member_table(zip);
  test::ZipBuilder other;
  other.add("xl/worksheets/sheet1.xml", std::string(99999, 'a') + "b");
  File file = test::memory_file(zip.build());
  File changed_file = test::memory_file(other.build());

  const Status broken = fail(CoreError::package("worksheet XML in xl/worksheets/sheet1.xml: broken"));
  struct Case {
    const char* label;
    const File& file;
    Status streamed;
    std::string outcome;
  };
  const std::string changed = "Verification: changed: xl/worksheets/sheet1.xml";
  const std::vector<Case> cases = {
      {"unchanged, the consumer succeeded", file, ok(), "ok"},
      {"unchanged, the consumer failed", file, broken, "Package: worksheet XML in xl/worksheets/sheet1.xml: broken"},
      {"changed, the consumer succeeded", changed_file, ok(), changed},
      {"changed, the consumer failed", changed_file, broken, changed},
      {"changed, the consumer stopped", changed_file, fail(CoreError::cancelled()), "Cancelled: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto archive = ZipArchive::open(c.file);
    ASSERT_TRUE(archive);
    auto stream = archive->open_entry(0);
    ASSERT_TRUE(stream);
    CheckedSource source(*stream, seen[0], "changed: ");
    char head[100];
    ASSERT_TRUE(source.read(head, sizeof head));  // the consumer read a little, then ended
    EXPECT_EQ(test::outcome(source.finish_after(c.streamed)), c.outcome);
  }
}

}  // namespace
}  // namespace corvane
