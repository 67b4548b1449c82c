// Reading small XML texts into owned events, for tests of the worksheet readers.
#pragma once

#include <string_view>
#include <vector>

#include "xml/event.h"

namespace corvane::test {

// Every event of the text except the end of input, read with the default reader. Fails
// the test (and returns what was read) when the reader reports an error.
std::vector<OwnedXmlEvent> owned_events(std::string_view xml);

// The first event of the text (a tag written alone, for attribute tests).
OwnedXmlEvent first_event(std::string_view xml);

}  // namespace corvane::test
