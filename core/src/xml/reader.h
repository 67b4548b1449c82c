// The XML pull reader: one tokenizer over a text in memory or a stream of bytes. It
// delivers every piece of the input as an event whose raw bytes, written back in order,
// reproduce the input exactly (a UTF-8 byte-order mark at the very start is skipped and
// belongs to no event). Events view the reader's buffer and are valid until the next
// read; a token cut by a refill is assembled first, the buffer growing as needed.
//
// Checks in every setting: end tags name the open element; an end tag with nothing open;
// a "&" that starts no reference; "<" inside a tag or an attribute value; the shape of
// tags, comments, CDATA sections, processing instructions, document type declarations
// and references. Not checked: elements still open at the end (callers decide), entity
// names (references are events; see xml/values.h to resolve them), document type
// declarations (delivered as events, never processed), attribute syntax (checked lazily
// by the attribute iterator). The strict setting also refuses "--" inside a comment,
// "]]>" in character data, characters outside the XML range (except in the text around
// the root and in a document type declaration), tag names and processing instruction
// targets that are not XML names, a target with a colon and "xml" in other letter case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_stream.h"
#include "base/core_error.h"
#include "xml/event.h"
#include "xml/stop_masks.h"
#include "xml/values.h"

namespace corvane {

// The default bounds of one token and of one tag, far above anything a spreadsheet
// application writes (a cell holds at most 32,767 characters, an element a few dozen
// attributes). They are the reader's own, not package limits: they keep the buffer of a
// stream, and the work of every caller that walks a tag's attributes, bounded whatever
// the input, and a real workbook never meets them.
inline constexpr size_t kMaxXmlTokenBytes = size_t{8} << 20;  // 8 MiB
inline constexpr size_t kMaxXmlTagAttributes = 4096;

struct XmlReaderOptions {
  bool strict = false;
  // Initial buffer of a streaming reader: it reads the stream this many bytes at a time,
  // more only while one token needs more.
  size_t buffer_size = 65536;
  // Open elements allowed at once; 0 for no limit. The default bounds the memory of the
  // open-element stack on hostile input far above any real document.
  size_t max_depth = 65536;
  // Largest token (a tag, a text run, a comment ...) in bytes; 0 for no limit. A longer
  // one is refused with TokenTooLarge, so the buffer of a stream never grows much past
  // this (it grows while a token needs it). A token is judged on at most this many bytes
  // and a few of look-ahead, in memory as in a stream: one that has not ended by then is
  // too large, even when it would have ended in a syntax error.
  size_t max_token_bytes = kMaxXmlTokenBytes;
  // Most attributes (namespace declarations included) in one tag; 0 for no limit. More
  // are refused with TooManyAttributes as soon as the reader counts one too many.
  size_t max_tag_attributes = kMaxXmlTagAttributes;
};

// True when the first bytes of a text are those of UTF-16: a byte-order mark (FF FE or
// FE FF), or a "<" beside a NUL byte in either byte order (no UTF-8 text holds a NUL).
// The reader reads UTF-8 only; it refuses such a text with Utf16Text before any event.
bool starts_as_utf16(std::string_view first_bytes);

// A bound of the reader passed (TokenTooLarge, TooManyAttributes) as the ResourceLimit
// that names it and the part: "XML bytes in one event in {part}", "attributes in one XML
// tag in {part}". Nothing for any other error, which is a fault of the part's syntax.
std::optional<CoreError> xml_bound_error(const XmlError& error, std::string_view part_name);

class XmlReader {
 public:
  // Over a text that outlives the reader; nothing is copied.
  explicit XmlReader(std::string_view text, XmlReaderOptions options = {});
  // Over a stream, read in chunks into a buffer owned by the reader.
  explicit XmlReader(ByteSource& source, XmlReaderOptions options = {});

  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;
  XmlReader(XmlReader&&) = default;
  XmlReader& operator=(XmlReader&&) = default;

  // The next event. After EndOfInput every call returns EndOfInput again; after an error
  // every call returns the same error.
  XmlResult<XmlEvent> next();

  // Bytes of the input consumed by the events delivered so far (the byte-order mark
  // included).
  uint64_t bytes_consumed() const { return base_ + pos_; }
  // Start tags not yet closed.
  size_t depth() const { return depth_; }
  // The source's own error when a read of the stream failed (the event error is then
  // SourceFailed with its display as text).
  const std::optional<CoreError>& source_error() const { return source_error_; }

 private:
  enum class Scan : uint8_t { Done, More, Bad };
  // What a scan may look at: the bytes from data_[pos_] to data_[end], and whether the
  // input ends there (never when the token bound cuts the view short).
  struct Held {
    size_t end;
    bool eof;
  };

  Scan more_or(Held held, XmlErrorCode code);
  Scan bad(XmlErrorCode code);
  // Sets the error every later call returns; false.
  bool fail(XmlError error);
  bool fill();
  bool skip_bom();
  void load_stops(size_t block);
  size_t find_text_stop(size_t from, size_t limit);
  size_t find_tag_end(size_t p, size_t limit, XmlErrorCode& error);
  size_t find_tag_end_by_stops(size_t p, size_t limit, XmlErrorCode& error);
  void push_open(std::string_view name);
  void pop_open();
  void make_open_room();
  std::string_view open_name() const;  // the innermost open element's

  // The next event the short way, or false (see reader.cpp and reader_inline.h).
  bool take_common(XmlEvent& event);
  XmlResult<XmlEvent> next_by_steps();
  // Reads the next event into `event` by the full steps; false on an error (error_).
  bool read(XmlEvent& event);
  bool emit(XmlEvent& event, size_t len);
  std::optional<XmlErrorCode> strict_violation(const XmlEvent& event) const;

  Scan scan(Held held, XmlEvent& event, size_t& len);
  Scan scan_text(Held held, XmlEvent& event, size_t& len);
  Scan scan_reference(Held held, XmlEvent& event, size_t& len);
  Scan scan_start_tag(Held held, XmlEvent& event, size_t& len);
  Scan scan_open_end_tag(Held held, XmlEvent& event, size_t& len);
  Scan scan_end_tag(Held held, XmlEvent& event, size_t& len);
  Scan scan_bang(Held held, XmlEvent& event, size_t& len);
  Scan scan_delimited(Held held, size_t open, std::string_view close, XmlErrorCode unterminated, size_t& len);
  Scan scan_doctype(Held held, XmlEvent& event, size_t& len);
  Scan scan_question(Held held, XmlEvent& event, size_t& len);

  XmlReaderOptions options_;
  // The bounds with 0 (no limit) as the largest size, so that each is one comparison.
  size_t window_;  // the most bytes a scan looks at from a token's start
  size_t max_token_bytes_;
  size_t max_tag_attributes_;
  size_t max_depth_;
  ByteSource* source_ = nullptr;
  std::unique_ptr<char[]> storage_;
  size_t capacity_ = 0;
  const char* data_ = nullptr;
  size_t pos_ = 0;     // start of the next token in data_
  size_t end_ = 0;     // end of the valid bytes in data_
  uint64_t base_ = 0;  // stream offset of data_[0]
  bool eof_ = false;
  bool bom_checked_ = false;
  bool fast_ = false;  // the short way of next() is open: the start checked, no error, not strict
  std::optional<XmlError> error_;
  std::optional<CoreError> source_error_;
  XmlErrorCode pending_ = XmlErrorCode::SourceFailed;
  // The bytes that end a run in one 64-byte block of data_ (bit i for data_[64 *
  // stops_block_ + i]): "<" and "&" end text; quotes, "<" and ">" the run between the
  // values of a tag; its quote or "<" a value. Made when a scan first needs them and
  // dropped when the buffer changes.
  size_t stops_block_ = SIZE_MAX;
  StopMasks stops_;
  StopMaskBuilder build_stops_ = best_stop_mask_builder();
  std::vector<char> open_names_;   // names of the open elements, back to back
  std::vector<size_t> open_ends_;  // where each ends in open_names_, after a 0
  size_t depth_ = 0;               // open elements: entries of open_ends_ in use past the 0
  size_t open_room_ = 0;           // depth_ allowed before make_open_room (see reader_inline.h)
};

}  // namespace corvane

#include "xml/reader_inline.h"  // IWYU pragma: export
