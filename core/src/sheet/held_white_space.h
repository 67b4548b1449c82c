// White space held back in a compact form while it is not yet known whether it is
// written: runs of one byte repeated, and repeats of one and the same list of runs, so
// that a long run of blanks, or the same indentation between many cells, holds a few
// entries whatever its length. The entries are bounded; what does not fit is refused,
// never cut, so the caller can write out what it holds and go on writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/byte_stream.h"
#include "base/core_error.h"

namespace corvane {

class HeldWhiteSpace {
 public:
  // Holds at most `max_runs` runs of one repeated byte.
  explicit HeldWhiteSpace(size_t max_runs) : max_runs_(max_runs) {}

  // Appends `text` (any bytes); false, holding what it held before, when its runs do not
  // fit in the bound.
  bool append(std::string_view text);

  // Writes the held bytes in order, in pieces of at most 64 KiB, and then holds nothing
  // (also when the sink fails).
  Status write_to(ByteSink& out);

  void clear();
  // The number of bytes held.
  uint64_t bytes() const;
  bool empty() const { return pieces_.empty(); }

 private:
  struct Run {
    char byte = 0;
    uint64_t count = 0;
    bool operator==(const Run&) const = default;
  };
  struct Piece {
    std::vector<Run> runs;
    uint64_t repeat = 1;
  };

  size_t max_runs_;
  size_t runs_ = 0;
  std::vector<Piece> pieces_;
};

}  // namespace corvane
