/*
 * Builds start tags, empty elements and end tags from a name and attributes, into a string, an
 * owned event, or through XmlWriter into its byte sink. append_tag is the one builder of tags with
 * attributes: build_tag wraps its bytes with the positions of the name and the attribute text, and
 * XmlWriter::write_tag builds into the reused scratch_ and passes it to the sink in one write.
 */
#include "xml/writer.h"

namespace corvane {

Status append_tag(std::string& out, XmlEventKind kind, std::string_view name,
                  std::span<const XmlAttribute> attributes) {
  if (kind != XmlEventKind::StartTag && kind != XmlEventKind::EmptyElement)
    return fail(CoreError::other("XML writer: only start tags and empty elements are built"));
  out.push_back('<');
  out.append(name);
  for (const XmlAttribute& a : attributes) {
    // A value with its own quote would end early and one with "<" is not allowed in an attribute
    // value; either would not read back as the same event.
    if ((a.quote != '"' && a.quote != '\'') || a.raw_value.find(a.quote) != std::string_view::npos ||
        a.raw_value.find('<') != std::string_view::npos)
      return fail(CoreError::other("XML writer: attribute value that would not read back"));
    out.push_back(' ');
    out.append(a.name);
    out.push_back('=');
    out.push_back(a.quote);
    out.append(a.raw_value);
    out.push_back(a.quote);
  }
  if (kind == XmlEventKind::EmptyElement) out.push_back('/');
  out.push_back('>');
  return ok();
}

Result<OwnedXmlEvent> build_tag(XmlEventKind kind, std::string_view name, std::span<const XmlAttribute> attributes) {
  std::string bytes;
  TRY(append_tag(bytes, kind, name, attributes));
  // For "<a x='1'/>" (10 bytes): closer 2, attrs_pos 2, attrs_len 10 - 2 - 2 = 6, the text "
  // x='1'".
  size_t closer = kind == XmlEventKind::EmptyElement ? 2 : 1;
  size_t attrs_pos = 1 + name.size();
  size_t attrs_len = bytes.size() - closer - attrs_pos;
  return make_owned_event(kind, std::move(bytes), 1, name.size(), attrs_pos, attrs_len);
}

OwnedXmlEvent build_end_tag(std::string_view name) {
  std::string bytes = "</";
  bytes.append(name);
  bytes.push_back('>');
  // The name starts after "</"; an end tag has no attribute text.
  return make_owned_event(XmlEventKind::EndTag, std::move(bytes), 2, name.size(), 0, 0);
}

Status XmlWriter::write_tag(XmlEventKind kind, std::string_view name, std::span<const XmlAttribute> attributes) {
  // clear keeps scratch_'s capacity; when append_tag fails nothing reaches the sink.
  scratch_.clear();
  TRY(append_tag(scratch_, kind, name, attributes));
  return sink_.write(scratch_);
}

Status XmlWriter::write_start_tag(std::string_view name, std::span<const XmlAttribute> attributes) {
  return write_tag(XmlEventKind::StartTag, name, attributes);
}

Status XmlWriter::write_empty_element(std::string_view name, std::span<const XmlAttribute> attributes) {
  return write_tag(XmlEventKind::EmptyElement, name, attributes);
}

Status XmlWriter::write_end_tag(std::string_view name) {
  scratch_.assign("</");
  scratch_.append(name);
  scratch_.push_back('>');
  return sink_.write(scratch_);
}

}  // namespace corvane
