// The bounds of one XML token and one tag in whole runs of the engine: a workbook right
// at a bound is processed as any other, one just above it is refused with the resource
// limit that names the bound and the part, wherever the part is read as a stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reductions/registry.h"
#include "support/engine_support.h"
#include "support/reduction_workbooks.h"
#include "support/workbook_builder.h"
#include "xml/reader.h"

namespace corvane {
namespace {

using test::Bench;
using test::PackageParts;
using test::text_of;

constexpr char kSheet[] = "xl/worksheets/sheet1.xml";
constexpr char kLink[] = "xl/externalLinks/externalLink1.xml";
constexpr char kOneString[] = "<t>one</t>";

// The minimal workbook with its inline string "one" replaced by a text of `bytes` bytes.
PackageParts with_inline_string(size_t bytes) {
  PackageParts p = test::minimal_workbook();
  p.replace(kSheet, kOneString, "<t>" + std::string(bytes, 'a') + "</t>");
  return p;
}

// The minimal workbook whose cell A1 carries `count` attributes in all.
PackageParts with_cell_attributes(size_t count) {
  PackageParts p = test::minimal_workbook();
  std::string attributes = " r=\"A1\"";
  for (size_t i = 1; i < count; ++i) attributes += " x" + std::to_string(i) + "=\"\"";
  p.replace(kSheet, "<c r=\"A1\">", "<c" + attributes + ">");
  return p;
}

// The external link workbook whose cached value 42 is replaced by a text of `bytes` bytes.
PackageParts with_long_cached_value(size_t bytes) {
  PackageParts p = test::reduction_workbook(ReductionId::ExternalLinks).source;
  p.replace(kLink, "<v>42</v>", "<v>" + std::string(bytes, '4') + "</v>");
  return p;
}

TEST(EngineBounds, OneTokenOrTagPastItsBoundRefusesTheWorkbookNamingThePart) {
  const ReductionSet all(all_reduction_ids().begin(), all_reduction_ids().end());
  const ReductionSet links = {ReductionId::ExternalLinks};
  const std::string token = "resource limit exceeded: XML bytes in one event in ";
  struct Case {
    const char* what;
    PackageParts workbook;
    ReductionSet selection;
    std::string error;  // empty: not refused
  } cases[] = {
      {"an inline string at the bound", with_inline_string(kMaxXmlTokenBytes), all, ""},
      {"an inline string one byte longer", with_inline_string(kMaxXmlTokenBytes + 1), all, token + kSheet},
      {"a cell with the most attributes", with_cell_attributes(kMaxXmlTagAttributes), all, ""},
      {"a cell with one more", with_cell_attributes(kMaxXmlTagAttributes + 1), all,
       std::string("resource limit exceeded: attributes in one XML tag in ") + kSheet},
      // No scan reads the external link: its cache is streamed out of it and checked.
      {"a cached value at the bound", with_long_cached_value(kMaxXmlTokenBytes), links, ""},
      {"a cached value one byte longer", with_long_cached_value(kMaxXmlTokenBytes + 1), links, token + kLink},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    b.options.min_saving_fraction = 0;
    b.options.reductions = c.selection;
    const WorkbookResult r = b.run(b.source(c.workbook.build()));
    if (c.error.empty()) {
      EXPECT_FALSE(r.outcome.failed()) << text_of(r.outcome);
    } else {
      ASSERT_TRUE(r.outcome.failed());
      EXPECT_EQ(text_of(r.outcome), c.error);
    }
  }
}

}  // namespace
}  // namespace corvane
