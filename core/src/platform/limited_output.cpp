/*
 * Tracks a position beside a borrowed file and checks it against the byte limit: writes advance it
 * by what the file accepted, while seeks and position queries adopt the file's answer only when it
 * lies within the limit.
 */
#include "platform/limited_output.h"

#include <cstdio>
#include <string>

namespace corvane {

IoResult<void> LimitedOutput::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // Zero once the position reaches the limit; e.g. limit 100 and position 90 leave 10, so 20
    // bytes fail before anything is written.
    uint64_t remaining = position_ < limit_ ? limit_ - position_ : 0;
    if (bytes.size() > remaining) return std::unexpected(IoError::custom(std::string(kOutputLimitExceeded)));
    auto written = file_.write(bytes.data(), bytes.size());
    if (!written) return std::unexpected(std::move(written.error()));
    // Without this, a write that accepts nothing would loop forever.
    if (*written == 0) return std::unexpected(IoError::custom("failed to write whole buffer"));
    position_ += *written;
    bytes.remove_prefix(*written);
  }
  return {};
}

IoResult<uint64_t> LimitedOutput::seek(From from, int64_t offset) {
  auto moved = file_.seek(offset, from == From::Start ? SEEK_SET : SEEK_END);
  if (!moved) return moved;
  if (*moved > limit_) {
    // Put the file back so that later writes land where `position` says and the limit
    // keeps holding.
    (void)file_.seek(static_cast<int64_t>(position_), SEEK_SET);
    return std::unexpected(IoError::custom(std::string(kOutputSeekExceedsLimit)));
  }
  position_ = *moved;
  return *moved;
}

IoResult<uint64_t> LimitedOutput::stream_position() {
  auto at = file_.seek(0, SEEK_CUR);
  if (!at) return at;
  if (*at > limit_) return std::unexpected(IoError::custom(std::string(kOutputSeekExceedsLimit)));
  position_ = *at;
  return *at;
}

}  // namespace corvane
