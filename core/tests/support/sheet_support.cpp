/*
 * Builds worksheet texts and runs the worksheet rewrite and its verification over texts held in
 * memory, each read through a MemorySource `chunk` bytes at a time. Each overload without a
 * TestRun makes a fresh run per call and hands it to the overload that takes one, so options,
 * limits and context come from that run. hoistable_columns pulls every event from an XmlReader and
 * feeds each start tag, empty element and end tag, in order, to HoistableColumns.
 */
#include "support/sheet_support.h"

#include <gtest/gtest.h>

#include "base/byte_stream.h"
#include "sheet/rewrite.h"
#include "sheet/verify.h"
#include "xml/reader.h"

namespace corvane::test {

// The root start tag declares kMainNs as the default namespace; `body` goes in as given, with no
// escaping.
std::string worksheet_xml(std::string_view body) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"";
  xml += kMainNs;
  xml += "\">";
  xml += body;
  xml += "</worksheet>";
  return xml;
}

std::string events_text(const std::vector<OwnedXmlEvent>& events) {
  std::string text;
  for (const OwnedXmlEvent& e : events) text += e.bytes();
  return text;
}

Result<std::string> rewrite_text(std::string_view source, const WorksheetEditPlan& plan, const WorksheetScan& scan,
                                 TestRun& run, size_t chunk) {
  MemorySource in(source, chunk);
  StringSink out;
  // TRY returns the rewrite's error at once; on success the sink's whole text is taken out.
  TRY(rewrite_worksheet(in, out, plan, scan, kSheetPart, run.ctx.options.limits, run.ctx));
  return out.take();
}

HoistableColumns hoistable_columns(std::string_view sheet_xml) {
  HoistableColumns columns;
  XmlReader reader(sheet_xml);
  for (;;) {
    auto e = reader.next();
    // A read error is recorded as a test failure without stopping the test, and the columns
    // gathered up to it are returned.
    EXPECT_TRUE(e) << sheet_xml;
    if (!e || e->kind == XmlEventKind::EndOfInput) return columns;
    if (e->is_start_or_empty() || e->kind == XmlEventKind::EndTag) columns.on_tag(*e, local_name(e->name));
  }
}

Result<std::string> rewrite_text(std::string_view source, const WorksheetEditPlan& plan, const WorksheetScan& scan,
                                 size_t chunk) {
  TestRun run;
  return rewrite_text(source, plan, scan, run, chunk);
}

Status verify_text(std::string_view source, std::string_view candidate, const WorksheetEditPlan& plan,
                   const WorksheetScan& scan, TestRun& run, size_t chunk) {
  MemorySource source_bytes(source, chunk);
  MemorySource candidate_bytes(candidate, chunk);
  // The verifier pulls from both readers, so each is streamed in pieces of the same `chunk` size.
  XmlReader source_reader(source_bytes);
  XmlReader candidate_reader(candidate_bytes);
  return verify_worksheet(source_reader, candidate_reader, plan, scan, kSheetPart, run.ctx.options.limits, run.ctx);
}

Status verify_text(std::string_view source, std::string_view candidate, const WorksheetEditPlan& plan,
                   const WorksheetScan& scan, size_t chunk) {
  TestRun run;
  return verify_text(source, candidate, plan, scan, run, chunk);
}

}  // namespace corvane::test
