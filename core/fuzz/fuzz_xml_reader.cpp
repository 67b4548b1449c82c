// The default XML reader streaming through a tiny buffer must deliver the input byte for
// byte (a leading byte-order mark excepted) up to an error, agree with the in-memory
// reader, and never fail on attribute iteration or value reading. The first input byte
// chooses the buffer and chunk sizes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "xml/reader.h"
#include "xml/writer.h"

using namespace corvane;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void exercise(const XmlEvent& e) {
  if (e.is_start_or_empty()) {
    AttributeIterator it = e.attributes();
    size_t n = 0;
    while (auto a = it.next()) {
      if (*a) {
        std::string value;
        (void)append_unescaped(value, (*a)->raw_value);
      }
      check(++n <= e.raw.size());
    }
  }
  if (e.kind == XmlEventKind::Reference) (void)unescape(e.raw);
  if (e.kind == XmlEventKind::Declaration) {
    (void)declaration_version(e);
    (void)declaration_encoding(e);
  }
  OwnedXmlEvent owned(e);
  XmlEvent view = owned.view();
  check(view.kind == e.kind && view.raw == e.raw && view.name == e.name && view.attribute_text == e.attribute_text);
  (void)e.content();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t buffer = (data[0] & 0x0F) + 1;
  size_t chunk = ((data[0] >> 4) & 0x07) + 1;
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string_view expected = input.starts_with("\xEF\xBB\xBF") ? input.substr(3) : input;

  MemorySource source(input, chunk);
  XmlReader streaming(source, XmlReaderOptions{.buffer_size = buffer});
  XmlReader whole(input);
  std::string spans;
  for (;;) {
    auto e = streaming.next();
    auto w = whole.next();
    check(e.has_value() == w.has_value());
    if (!e) {
      check(e.error().code == w.error().code);
      break;
    }
    check(same_event(*e, *w) && e->name == w->name && e->offset == w->offset);
    check(streaming.bytes_consumed() == whole.bytes_consumed());
    spans.append(e->raw);
    check(expected.substr(0, spans.size()) == spans);
    exercise(*e);
    if (e->kind == XmlEventKind::EndOfInput) {
      check(spans == expected);
      break;
    }
  }
  return 0;
}
