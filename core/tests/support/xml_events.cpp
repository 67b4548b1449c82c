/*
 * Copies every event XmlReader yields for a text into owned events. Reader errors and texts
 * without events record a non-fatal gtest failure and return what exists.
 */
#include "support/xml_events.h"

#include <gtest/gtest.h>

#include "xml/reader.h"

namespace corvane::test {

std::vector<OwnedXmlEvent> owned_events(std::string_view xml) {
  XmlReader reader(xml);
  std::vector<OwnedXmlEvent> events;
  for (;;) {
    auto e = reader.next();
    if (!e) {
      ADD_FAILURE() << "XML reader: " << e.error().text() << " in " << xml;
      return events;
    }
    if (e->kind == XmlEventKind::EndOfInput) return events;
    events.emplace_back(*e);
  }
}

OwnedXmlEvent first_event(std::string_view xml) {
  auto events = owned_events(xml);
  if (events.empty()) {
    ADD_FAILURE() << "no event in " << xml;
    // A default event lets the calling test continue after the failure.
    return {};
  }
  return events.front();
}

}  // namespace corvane::test
