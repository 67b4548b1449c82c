/*
 * Wraps a member's stream so that every byte read is counted and hashed, then holds the total and
 * digest to what inspection recorded. finish_after decides whether that proof or the consumer's
 * own result is reported.
 */
#include "package/checked_source.h"

namespace corvane {

CoreError CheckedSource::changed() const { return CoreError::verification(changed_text_ + part_.name); }

Result<size_t> CheckedSource::read(char* buf, size_t n) {
  TRY_ASSIGN(size_t got, stream_.read(buf, n));
  count_ += got;
  // Tested before hashing, so an overlong member fails at once.
  if (count_ > part_.size) return fail(changed());
  hasher_.update(std::string_view(buf, got));
  return got;
}

Status CheckedSource::finish() {
  char rest[4096];
  for (;;) {
    TRY_ASSIGN(size_t n, read(rest, sizeof rest));
    if (n == 0) break;
  }
  if (count_ != part_.size || hasher_.hex_digest() != part_.digest) return fail(changed());
  return ok();
}

Status CheckedSource::finish_after(Status streamed) {
  if (!streamed && streamed.error().kind() == ErrorKind::Cancelled) return streamed;
  Status proved = finish();
  // A changed member outranks the consumer's failure; other proof errors do not.
  if (!proved && (streamed || proved.error().kind() == ErrorKind::Verification)) return proved;
  return streamed;
}

}  // namespace corvane
