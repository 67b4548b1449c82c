// Helpers for the tests of the worksheet rewrite and its verification: worksheet texts
// built in code, rewriting and verifying texts in memory under a test run, and the text
// of a list of events.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/core_error.h"
#include "sheet/plan.h"
#include "sheet/scan.h"
#include "support/metadata_fixtures.h"
#include "xml/event.h"

namespace corvane::test {

inline constexpr std::string_view kSheetPart = "xl/worksheets/sheet1.xml";
inline constexpr size_t kWholeText = static_cast<size_t>(-1);

// A worksheet part: the XML declaration, the root element in the main namespace, `body`
// and the root's end tag.
std::string worksheet_xml(std::string_view body);

// The events' bytes back to back.
std::string events_text(const std::vector<OwnedXmlEvent>& events);

// Rewrites `source` by the plan into a text, the source read `chunk` bytes at a time.
Result<std::string> rewrite_text(std::string_view source, const WorksheetEditPlan& plan, const WorksheetScan& scan,
                                 size_t chunk = kWholeText);
Result<std::string> rewrite_text(std::string_view source, const WorksheetEditPlan& plan, const WorksheetScan& scan,
                                 TestRun& run, size_t chunk = kWholeText);

// What the worksheet scan learns of `sheet_xml`'s column definitions: every start tag,
// empty element and end tag fed in order (the text must read as XML).
HoistableColumns hoistable_columns(std::string_view sheet_xml);

// Verifies `candidate` against `source` by the plan, both read `chunk` bytes at a time.
Status verify_text(std::string_view source, std::string_view candidate, const WorksheetEditPlan& plan,
                   const WorksheetScan& scan, size_t chunk = kWholeText);
Status verify_text(std::string_view source, std::string_view candidate, const WorksheetEditPlan& plan,
                   const WorksheetScan& scan, TestRun& run, size_t chunk = kWholeText);

}  // namespace corvane::test
