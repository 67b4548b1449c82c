// A file output that refuses to let its position pass a byte limit, so that no write can
// make a file larger than its owner allows (the candidate copy of a workbook is written
// through one).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/core_error.h"
#include "platform/file.h"

namespace corvane {

// Writes to a file and refuses to let its position pass `limit`.
class LimitedOutput {
 public:
  enum class From : uint8_t { Start, End };

  LimitedOutput(const File& file, uint64_t limit) : file_(file), limit_(limit) {}

  // Writes all bytes, or fails with "output byte limit exceeded" (writing nothing more)
  // when they would pass the limit. Interrupted writes are retried; a write that accepts
  // nothing is "failed to write whole buffer".
  IoResult<void> write_all(std::string_view bytes);
  // Moves the file position; past the limit it fails with "output seek exceeds byte
  // limit" and the file is put back where it was.
  IoResult<uint64_t> seek(From from, int64_t offset);
  // The file's own position; past the limit, "output seek exceeds byte limit".
  IoResult<uint64_t> stream_position();
  // The file is unbuffered; flushing has nothing to do. Durability is publish's business.
  IoResult<void> flush() { return {}; }

  uint64_t position() const { return position_; }
  uint64_t limit() const { return limit_; }

 private:
  const File& file_;
  uint64_t position_ = 0;
  uint64_t limit_;
};

inline constexpr std::string_view kOutputLimitExceeded = "output byte limit exceeded";
inline constexpr std::string_view kOutputSeekExceedsLimit = "output seek exceeds byte limit";

}  // namespace corvane
