/*
 * Reads one member's decompressed bytes into memory in 64 KiB pieces, keeping at most the declared
 * size; more output is cut there and flagged as longer, while less is returned short for the
 * caller to judge.
 */
#include "zip/whole_member.h"

namespace corvane {
namespace {

constexpr size_t kPieceBytes = 65536;

}  // namespace

Result<WholeMember> read_whole_member(ZipEntryStream& stream, uint64_t declared, const BeforeRead& before_read) {
  WholeMember whole;
  whole.bytes.reserve(static_cast<size_t>(declared));
  std::string piece(kPieceBytes, '\0');
  for (;;) {
    if (before_read) TRY(before_read(whole.bytes.size()));
    TRY_ASSIGN(const size_t n, stream.read(piece.data(), piece.size()));
    if (n == 0) break;
    // The held size never exceeds declared, so this never underflows.
    const uint64_t room = declared - whole.bytes.size();
    if (n > room) {
      whole.bytes.append(piece.data(), static_cast<size_t>(room));
      whole.longer = true;
      break;
    }
    whole.bytes.append(piece.data(), n);
  }
  return whole;
}

}  // namespace corvane
