// Holding the XML reader to the reference reader: both read one text the same way (held
// in memory, or streamed in chunks of given sizes) with the same options, and must agree
// on everything a caller can see. Used by the differential test and the differential
// fuzz target.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_stream.h"
#include "xml/reader.h"

namespace corvane::test {

// A text read in chunks whose sizes take the values of `sizes` in turn, over and over
// (a size of 0 counts as 1), never more than asked.
class ChunkedSource final : public ByteSource {
 public:
  ChunkedSource(std::string_view text, std::vector<size_t> sizes) : text_(text), sizes_(std::move(sizes)) {}
  Result<size_t> read(char* buf, size_t n) override;

 private:
  std::string_view text_;
  std::vector<size_t> sizes_;
  size_t pos_ = 0;
  size_t turn_ = 0;
};

// The first difference between XmlReader and ReferenceXmlReader over `text`, both held in
// memory when `chunks` is empty and otherwise streamed through a ChunkedSource of those
// sizes with options.buffer_size. Compared after every event: its kind, raw bytes, name
// and attribute text (their bytes and where they stand in the raw bytes), offset, the
// depth and the bytes consumed; at the end the error (code, offset, text, the source's
// error) or the end of input, and what the next call returns. Nothing when they agree.
std::optional<std::string> reader_difference(std::string_view text, const XmlReaderOptions& options,
                                             const std::vector<size_t>& chunks = {});

}  // namespace corvane::test
