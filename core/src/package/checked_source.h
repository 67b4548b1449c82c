// A member's decompressed bytes read through a proof: while the stream is read, its bytes
// are counted and hashed, and at the end they must be the bytes inspection recorded (the
// same size and BLAKE3 digest). A source file changed on disk during the run is caught
// this way even where a member is streamed through an edit instead of copied.
#pragma once

#include <string>

#include "base/byte_stream.h"
#include "base/core_error.h"
#include "base/hash.h"
#include "package/inspect.h"
#include "zip/reader.h"

namespace corvane {

class CheckedSource final : public ByteSource {
 public:
  // `changed_text` is the message prefix of the error when the bytes differ, completed
  // by the member's name ("source changed during recompression: " and the like).
  CheckedSource(ZipEntryStream& stream, const PartEntry& part, std::string changed_text)
      : stream_(stream), part_(part), changed_text_(std::move(changed_text)) {}

  // Fails as soon as the member yields more bytes than inspection saw.
  Result<size_t> read(char* buf, size_t n) override;

  // Reads whatever the consumer left, then fails unless the member was exactly the one
  // inspection saw.
  Status finish();

  // The outcome of a consumer that read through this source and ended with `streamed`:
  // finish() after it, except after a stop. A member that changed on disk explains any
  // failure of its consumer (an edit or check that met bytes inspection never saw, or
  // XML that no longer reads), so that proof comes first; otherwise the consumer's own
  // failure stands.
  Status finish_after(Status streamed);

 private:
  CoreError changed() const;

  ZipEntryStream& stream_;
  const PartEntry& part_;
  std::string changed_text_;
  Blake3 hasher_;
  uint64_t count_ = 0;
};

}  // namespace corvane
