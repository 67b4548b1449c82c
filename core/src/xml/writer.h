// The XML event writer: writes events as they were read (their raw bytes), or start
// tags and empty elements built from a name and attributes in order, without
// indentation, into a byte sink (the current entry of the ZIP writer, a text in memory).
// A built tag reads back as one event of the same kind with the same bytes.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/byte_stream.h"
#include "base/core_error.h"
#include "xml/event.h"

namespace corvane {

// Appends "<name a="v" b='w'>" (kind StartTag) or "<name a="v"/>" (kind EmptyElement):
// one space before each attribute, each value raw between its own quote character,
// nothing else added. Fails (Other) for another kind, a quote character other than ' or
// ", or a value holding its quote character or "<", which would not read back.
Status append_tag(std::string& out, XmlEventKind kind, std::string_view name, std::span<const XmlAttribute> attributes);

// The same tag as an owned event, for comparing against what was written.
Result<OwnedXmlEvent> build_tag(XmlEventKind kind, std::string_view name, std::span<const XmlAttribute> attributes);

// "</name>" as an owned event.
OwnedXmlEvent build_end_tag(std::string_view name);

class XmlWriter {
 public:
  explicit XmlWriter(ByteSink& sink) : sink_(sink) {}

  // The event's raw bytes, unchanged (nothing for EndOfInput).
  Status write(const XmlEvent& event) { return sink_.write(event.raw); }
  Status write(const OwnedXmlEvent& event) { return sink_.write(event.bytes()); }
  Status write_start_tag(std::string_view name, std::span<const XmlAttribute> attributes);
  Status write_empty_element(std::string_view name, std::span<const XmlAttribute> attributes);
  Status write_end_tag(std::string_view name);
  // Bytes the caller vouches for (already XML).
  Status write_raw(std::string_view bytes) { return sink_.write(bytes); }

 private:
  Status write_tag(XmlEventKind kind, std::string_view name, std::span<const XmlAttribute> attributes);

  ByteSink& sink_;
  std::string scratch_;  // reused for every built tag
};

}  // namespace corvane
