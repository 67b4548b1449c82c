/*
 * Runs the product reader and the reference reader side by side over one text and turns each
 * call's result into a line, so a mismatch appears as the first pair of differing lines. shown,
 * placed and feed_name only format bytes, positions and options, and each reader gets an identical
 * ChunkedSource.
 */
#include "support/reader_differential.h"

#include <algorithm>
#include <cstring>

#include "support/reference_xml_reader.h"

namespace corvane::test {
namespace {

// A few bytes of a text as a C string literal would show them, cut after `most`.
std::string shown(std::string_view bytes, size_t most = 200) {
  // Printable ASCII passes through and backslash and newline are escaped, while any other byte
  // becomes \xHH, e.g. 0x07 as \x07. Past `most` bytes, the total length is appended.
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < most; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
    else {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (bytes.size() > most) out += "... (" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

// Where a part of an event stands in its raw bytes, and the part's bytes.
std::string placed(std::string_view part, std::string_view raw) {
  if (part.empty()) return "-";
  // The offset is a pointer difference, so `part` must be a view into `raw`; e.g. the name in
  // "<abc>" shows as 1+3 'abc'.
  return std::to_string(part.data() - raw.data()) + "+" + std::to_string(part.size()) + " '" + shown(part) + "'";
}

// One line for what one call of next() returned, and what the reader says after it.
template <class Reader>
std::string step(Reader& reader, bool& last) {
  auto event = reader.next();
  std::string line;
  if (!event) {
    const XmlError& e = event.error();
    line = "error " + std::to_string(static_cast<int>(e.code)) + " at " + std::to_string(e.offset) + " '" + e.text() +
           "' source error " + (reader.source_error() ? reader.source_error()->display() : "none");
    // An error ends the stream for the comparison, just like end of input.
    last = true;
  } else {
    const XmlEvent& e = *event;
    line = "event " + std::to_string(static_cast<int>(e.kind)) + " at " + std::to_string(e.offset) + " raw '" +
           shown(e.raw) + "' (" + std::to_string(e.raw.size()) + ") name " + placed(e.name, e.raw) + " attributes " +
           placed(e.attribute_text, e.raw);
    last = e.kind == XmlEventKind::EndOfInput;
  }
  line += " depth " + std::to_string(reader.depth()) + " consumed " + std::to_string(reader.bytes_consumed());
  return line;
}

std::string feed_name(const XmlReaderOptions& options, const std::vector<size_t>& chunks) {
  std::string name = options.strict ? "strict" : "default";
  name += " max_token_bytes " + std::to_string(options.max_token_bytes) + " max_tag_attributes " +
          std::to_string(options.max_tag_attributes) + " max_depth " + std::to_string(options.max_depth);
  if (chunks.empty()) return name + ", in memory";
  name += ", buffer " + std::to_string(options.buffer_size) + ", chunks";
  // Only the first 8 chunk sizes are named, followed by "...".
  for (size_t i = 0; i < chunks.size() && i < 8; ++i) name += " " + std::to_string(chunks[i]);
  if (chunks.size() > 8) name += " ...";
  return name;
}

}  // namespace

Result<size_t> ChunkedSource::read(char* buf, size_t n) {
  // Sizes {3, 0} over "abcdef" with a large n give reads of 3, 1 and 2 bytes, then 0 at the end;
  // with no sizes, each read takes all of n that remains.
  size_t chunk = sizes_.empty() ? n : std::max<size_t>(sizes_[turn_++ % sizes_.size()], 1);
  size_t count = std::min({n, chunk, text_.size() - pos_});
  if (count != 0) std::memcpy(buf, text_.data() + pos_, count);
  pos_ += count;
  return count;
}

std::optional<std::string> reader_difference(std::string_view text, const XmlReaderOptions& options,
                                             const std::vector<size_t>& chunks) {
  // Each reader needs its own source, because a ChunkedSource's position advances as it is read.
  std::optional<ChunkedSource> product_source, reference_source;
  std::optional<XmlReader> product;
  std::optional<ReferenceXmlReader> reference;
  if (chunks.empty()) {
    product.emplace(text, options);
    reference.emplace(text, options);
  } else {
    product_source.emplace(text, chunks);
    reference_source.emplace(text, chunks);
    product.emplace(*product_source, options);
    reference.emplace(*reference_source, options);
  }
  // One call past the end or the error, which must return the same again.
  bool product_last = false, reference_last = false;
  // after_last counts the calls on which the product reported end or error, so the loop ends on
  // the second such call. If the reference ends earlier, that shows up as a differing line.
  for (size_t calls = 0, after_last = 0; after_last < 2; ++calls) {
    std::string got = step(*product, product_last);
    std::string want = step(*reference, reference_last);
    if (got != want)
      return "call " + std::to_string(calls + 1) + " of " + feed_name(options, chunks) + " over '" + shown(text) +
             "':\n  reader:    " + got + "\n  reference: " + want;
    if (product_last) ++after_last;
  }
  return std::nullopt;
}

}  // namespace corvane::test
