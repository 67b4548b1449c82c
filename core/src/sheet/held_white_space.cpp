/*
 * Compresses appended text into byte runs, counts a repeat of the previous piece instead of
 * storing it again, and expands everything back into 64 KiB chunks on writing. Only stored runs
 * count against the bound.
 */
#include "sheet/held_white_space.h"

#include <algorithm>
#include <string>

namespace corvane {
namespace {

constexpr uint64_t kWriteChunk = 65536;

}  // namespace

bool HeldWhiteSpace::append(std::string_view text) {
  if (text.empty()) return true;
  std::vector<Run> runs;
  for (char c : text) {
    if (!runs.empty() && runs.back().byte == c) ++runs.back().count;
    else runs.push_back(Run{c, 1});
  }
  // Only the last piece is compared, so a repeat costs no runs, while an alternating pattern adds
  // a piece each time.
  if (!pieces_.empty() && pieces_.back().runs == runs) {
    ++pieces_.back().repeat;
    return true;
  }
  // Free room is max_runs_ minus runs_, floored at 0. With a bound of 8 and 6 runs held, a piece
  // of 3 runs is refused.
  if (runs.size() > max_runs_ - std::min(runs_, max_runs_)) return false;
  runs_ += runs.size();
  pieces_.push_back(Piece{std::move(runs), 1});
  return true;
}

Status HeldWhiteSpace::write_to(ByteSink& out) {
  std::vector<Piece> pieces = std::move(pieces_);
  clear();
  std::string chunk;
  auto put = [&](char byte, uint64_t count) -> Status {
    while (count > 0) {
      // A run of 150000 blanks fills two chunks of 65536 and leaves 18928, which join later bytes
      // or go out in the final write.
      uint64_t n = std::min(count, kWriteChunk - chunk.size());
      chunk.append(static_cast<size_t>(n), byte);
      count -= n;
      if (chunk.size() == kWriteChunk) {
        TRY(out.write(chunk));
        chunk.clear();
      }
    }
    return ok();
  };
  for (const Piece& piece : pieces)
    for (uint64_t i = 0; i < piece.repeat; ++i)
      for (const Run& run : piece.runs) TRY(put(run.byte, run.count));
  if (!chunk.empty()) return out.write(chunk);
  return ok();
}

uint64_t HeldWhiteSpace::bytes() const {
  uint64_t total = 0;
  for (const Piece& piece : pieces_) {
    uint64_t once = 0;
    for (const Run& run : piece.runs) once += run.count;
    total += once * piece.repeat;
  }
  return total;
}

void HeldWhiteSpace::clear() {
  pieces_.clear();
  runs_ = 0;
}

}  // namespace corvane
