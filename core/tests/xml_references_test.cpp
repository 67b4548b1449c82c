// One rule for entity and character references, whoever reads them: the strict unescaping
// of the XML layer, the text scanners' decoding, the worksheet readers' attribute values
// and the strict reader of the metadata parts take and refuse the same references.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>

#include "sheet/worksheet_xml.h"
#include "support/metadata_fixtures.h"
#include "support/xml_events.h"
#include "xml/strict.h"
#include "xml/values.h"

namespace corvane {
namespace {

using test::first_event;
using test::outcome;
using test::TestRun;

constexpr const char* kRefused = "character reference to a character XML does not allow";

// The value the strict reader hands over for attribute t of the root, or its error.
std::string strict_attribute(const std::string& raw) {
  TestRun run;
  std::string value;
  Status read = read_strict_xml("<r t=\"" + raw + "\"/>", XmlBudget::metadata(PackageLimits{}), run.ctx,
                                [&](const StrictElement& e, std::span<const OpenElement>) {
                                  value = std::string(optional_attribute(e.attributes, "t").value_or("?"));
                                  return ok();
                                });
  return read ? value : outcome(read);
}

// Whether the strict reader accepts the reference standing alone in the root's text.
std::string strict_text(const std::string& raw) {
  TestRun run;
  return outcome(read_strict_xml("<r>" + raw + "</r>", XmlBudget::metadata(PackageLimits{}), run.ctx,
                                 [](const StrictElement&, std::span<const OpenElement>) { return ok(); }));
}

TEST(CharacterReferences, EveryReaderTakesAndRefusesTheSameReferences) {
  struct Case {
    std::string raw;
    std::optional<std::string> decoded;  // nothing: not a character XML allows
  };
  const Case cases[] = {
      {"&#x41;", "A"},
      {"&amp;", "&"},
      {"&#9;", "\t"},
      {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
      {"&#1;", std::nullopt},
      {"&#x0;", std::nullopt},
      {"&#xB;", std::nullopt},
      {"&#xD800;", std::nullopt},
      {"&#xFFFE;", std::nullopt},
      {"&#x110000;", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    auto unescaped = unescape(c.raw);
    EXPECT_EQ(unescaped ? std::optional<std::string>(*unescaped) : std::nullopt, c.decoded);
    if (!unescaped) {
      EXPECT_EQ(unescaped.error().code, XmlErrorCode::InvalidCharacterReference);
    }
    // The readers that never fail fall back to the raw text.
    const std::string value = c.decoded.value_or(c.raw);
    EXPECT_EQ(decode_attribute_value(c.raw), value);
    EXPECT_EQ(attribute_value(first_event("<c t=\"" + c.raw + "\"/>").view(), "t"), value);
    EXPECT_EQ(strict_attribute(c.raw),
              c.decoded ? *c.decoded : std::string("Package: XML attribute value: ") + kRefused);
    EXPECT_EQ(strict_text(c.raw), c.decoded ? std::string("ok") : std::string("Package: XML entity: ") + kRefused);
  }
}

}  // namespace
}  // namespace corvane
