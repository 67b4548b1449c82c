// Raw deflate of one member at a time, at level 9, cut into chunks of 1 MiB of input that
// are compressed independently and, when a pool is given, in parallel. Each chunk's stream
// is primed with the 32 KiB of input before it and ends with a sync flush (the last one
// with the end of the stream), so the chunks' outputs laid end to end are one valid raw
// deflate stream; their CRC-32s are combined in order. Where the chunks begin depends only
// on the input, never on the pool: the same bytes come out with any number of workers or
// none. A member of at most one chunk is one plain level-9 stream, byte for byte what a
// single deflate of the whole member gives. A member's first chunk (every chunk, without a
// pool) is deflated on the calling thread while it arrives, so its output is written with
// the writes that bring it; the later chunks are held and deflated a batch at a time.
//
// Memory is bounded whatever the member's size: at most kMaxChunksInFlight chunks are held
// (the pool's concurrency, capped), each with its input, its output and its own zlib
// stream; the streams and buffers are kept and reset for the next chunk and member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/byte_stream.h"
#include "base/core_error.h"
#include "base/parallel_runner.h"

namespace corvane {

inline constexpr size_t kDeflateChunkBytes = size_t{1} << 20;
inline constexpr size_t kDeflateWindowBytes = size_t{1} << 15;
inline constexpr size_t kMaxChunksInFlight = 8;

class ChunkedDeflater {
 public:
  // `pool` may be null (every chunk is deflated on the calling thread); it must outlive
  // the deflater.
  explicit ChunkedDeflater(ParallelRunner* pool);
  ~ChunkedDeflater();
  ChunkedDeflater(const ChunkedDeflater&) = delete;
  ChunkedDeflater& operator=(const ChunkedDeflater&) = delete;

  // Begins a new member; what an earlier member left is dropped.
  void start();
  // Takes more of the member's bytes. Compressed bytes that are ready go to `out`, in
  // order, on the calling thread.
  Status write(std::string_view bytes, ByteSink& out);
  // Deflates what is held and ends the stream.
  Status finish(ByteSink& out);

  // The member's CRC-32 and size; the CRC-32 is complete after finish().
  uint32_t crc32() const { return crc_; }
  uint64_t size() const { return size_; }

  // How many chunks are deflated together at most.
  size_t slot_count() const { return slots_.size(); }

 private:
  struct Slot;

  Status deflate_held(size_t count, bool last, ByteSink& out);
  Status stream(Slot& slot, const unsigned char* data, size_t n, int flush, ByteSink& out);
  void begin_chunk(Slot& slot);

  ParallelRunner* pool_;
  std::vector<std::unique_ptr<Slot>> slots_;
  size_t full_ = 0;                    // slots holding full chunks not yet deflated
  size_t chunks_ = 0;                  // chunks of the member begun so far
  bool streaming_ = false;             // the chunk filling is deflated as it arrives
  std::vector<unsigned char> window_;  // the last 32 KiB of the chunk before the one filling
  uint32_t crc_ = 0;
  uint64_t size_ = 0;
};

}  // namespace corvane
