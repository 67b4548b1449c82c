// The two byte-stream interfaces the streaming readers and writers meet: a source that
// is pulled in chunks (a decompressing ZIP member, a text in memory) and a sink that is
// pushed to (the current entry of the ZIP writer, a text in memory).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/core_error.h"

namespace corvane {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to n bytes into buf and returns how many were read; 0 means the end of the
  // stream (asked with n > 0). Never returns more than n.
  virtual Result<size_t> read(char* buf, size_t n) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all the bytes or fails; a failure is CoreError::Io.
  virtual Status write(std::string_view bytes) = 0;
};

// A source over bytes held elsewhere, returning at most `max_chunk` bytes per read (tests
// use small chunks to cut tokens at every place).
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes, size_t max_chunk = static_cast<size_t>(-1))
      : bytes_(bytes), max_chunk_(max_chunk == 0 ? 1 : max_chunk) {}
  Result<size_t> read(char* buf, size_t n) override;

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
  size_t max_chunk_;
};

// A sink that appends to a text it owns.
class StringSink final : public ByteSink {
 public:
  Status write(std::string_view bytes) override {
    text_.append(bytes);
    return ok();
  }
  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace corvane
