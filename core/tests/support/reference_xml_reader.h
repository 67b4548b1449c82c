// The XML pull reader as it stood before it was rewritten for speed, kept line for line
// (the class renamed; the options, starts_as_utf16 and the bounds are xml/reader.h's) as
// the reference that the differential test and the differential fuzz target hold the
// reader to: on every input, in memory or streamed, both must return the same events and
// fail with the same error at the same offset.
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
#include "xml/reader.h"
#include "xml/values.h"

namespace corvane::test {

class ReferenceXmlReader {
 public:
  // Over a text that outlives the reader; nothing is copied.
  explicit ReferenceXmlReader(std::string_view text, XmlReaderOptions options = {});
  // Over a stream, read in chunks into a buffer owned by the reader.
  explicit ReferenceXmlReader(ByteSource& source, XmlReaderOptions options = {});

  ReferenceXmlReader(const ReferenceXmlReader&) = delete;
  ReferenceXmlReader& operator=(const ReferenceXmlReader&) = delete;
  ReferenceXmlReader(ReferenceXmlReader&&) = default;
  ReferenceXmlReader& operator=(ReferenceXmlReader&&) = default;

  // The next event. After EndOfInput every call returns EndOfInput again; after an error
  // every call returns the same error.
  XmlResult<XmlEvent> next();

  // Bytes of the input consumed by the events delivered so far (the byte-order mark
  // included).
  uint64_t bytes_consumed() const { return base_ + pos_; }
  // Start tags not yet closed.
  size_t depth() const { return open_starts_.size(); }
  // The source's own error when a read of the stream failed (the event error is then
  // SourceFailed with its display as text).
  const std::optional<CoreError>& source_error() const { return source_error_; }

 private:
  enum class Scan : uint8_t { Done, More, Bad };
  struct CharSearch {
    uint64_t hit = UINT64_MAX;  // stream offset of the next such byte found, or none
    uint64_t clear_to = 0;      // no such byte before this stream offset (from the last search)
  };

  // Where the run of name characters from data_[p] ends, within the bytes held.
  size_t name_end(size_t p) const;
  Scan more_or(XmlErrorCode code);
  Scan bad(XmlErrorCode code);
  XmlResult<void> fill();
  bool skip_bom();
  uint64_t find(char c, CharSearch& s, size_t from);

  Scan scan_text(size_t& len);
  Scan scan_reference(size_t& len);
  Scan scan_markup(size_t& len);
  Scan scan_start_tag(size_t& len);
  Scan scan_end_tag(size_t& len);
  Scan scan_bang(size_t& len);
  Scan scan_delimited(XmlEventKind kind, size_t open, std::string_view close, XmlErrorCode unterminated, size_t& len);
  Scan scan_doctype(size_t& len);
  Scan scan_question(size_t& len);
  XmlResult<XmlEvent> emit(size_t len);
  std::optional<XmlErrorCode> strict_violation() const;

  XmlReaderOptions options_;
  size_t window_ = 0;  // the most bytes a scan looks at from a token's start; 0 for no limit
  ByteSource* source_ = nullptr;
  std::unique_ptr<char[]> storage_;
  size_t capacity_ = 0;
  const char* data_ = nullptr;
  size_t pos_ = 0;     // start of the next token in data_
  size_t end_ = 0;     // end of the valid bytes in data_
  uint64_t base_ = 0;  // stream offset of data_[0]
  bool eof_ = false;
  bool bom_checked_ = false;
  std::optional<XmlError> error_;
  std::optional<CoreError> source_error_;
  XmlEvent event_;  // the event being scanned
  XmlErrorCode pending_ = XmlErrorCode::SourceFailed;
  std::string open_names_;           // names of the open elements, back to back
  std::vector<size_t> open_starts_;  // where each begins in open_names_
  CharSearch lt_, amp_;
};

}  // namespace corvane::test
