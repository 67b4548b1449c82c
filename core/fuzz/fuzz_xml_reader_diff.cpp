// Holds the XML reader to the reference reader kept with the tests (the reader as it
// stood before its rewrite): over the input, both held in memory and both streamed must
// return the same events (kind, raw bytes, name, attribute text, offset, depth and bytes
// consumed after each) and end with the same error or end of input. A difference aborts
// with both readers' steps printed.
//
// The input starts with the settings: a byte of flags (bit 0 strict, bit 1 small bounds,
// bits 2 to 4 the number of chunk sizes less one), two bytes for the buffer size, two for
// the small bounds (the token bound, the attribute and depth bounds) and two bytes for
// each chunk size; the rest is the text. Sizes run from 1 to 65536, small ones likelier.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "support/reader_differential.h"
#include "xml/reader.h"

using namespace corvane;

namespace {

// A size from 1 to 65536 out of two bytes: the value shifted right by its low four bits.
size_t drawn_size(const uint8_t* two) {
  const unsigned v = static_cast<unsigned>(two[0]) << 8 | two[1];
  return 1 + (v >> (v & 15));
}

void expect_no_difference(std::string_view text, const XmlReaderOptions& options, const std::vector<size_t>& chunks) {
  if (auto difference = test::reader_difference(text, options, chunks)) {
    std::fprintf(stderr, "fuzz_xml_reader_diff: the reader and the reference reader differ at %s\n",
                 difference->c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint8_t flags = data[0];
  const size_t chunk_count = 1 + ((flags >> 2) & 7);
  const size_t header = 5 + 2 * chunk_count;
  if (size < header) return 0;
  XmlReaderOptions options;
  options.strict = (flags & 1) != 0;
  options.buffer_size = drawn_size(data + 1);
  if ((flags & 2) != 0) {
    options.max_token_bytes = 1 + data[3] % 96;
    options.max_tag_attributes = 1 + data[4] % 8;
    options.max_depth = 1 + (data[4] >> 3) % 8;
  }
  std::vector<size_t> chunks;
  for (size_t i = 0; i < chunk_count; ++i) chunks.push_back(drawn_size(data + 5 + 2 * i));
  const std::string_view text(reinterpret_cast<const char*>(data + header), size - header);
  expect_no_difference(text, options, {});
  expect_no_difference(text, options, chunks);
  return 0;
}
