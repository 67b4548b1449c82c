// Raw deflate of one member at a time, at level 9, cut into chunks of 1 MiB of input that
// are compressed independently and, when a pool is given, in parallel. Each chunk's stream
// is primed with the 32 KiB of input before it and ends with a sync flush (the last one
// with the end of the stream), so the chunks' outputs laid end to end are one valid raw
// deflate stream; their CRC-32s are combined in order. Where the chunks begin depends only
// on the input, never on the pool: the same bytes come out with any number of workers or
// none. A member of at most one chunk is one plain level-9 stream, byte for byte what a
// single deflate of the whole member gives.
//
// A member's first chunk (every chunk, without a pool of more than one thread) is
// deflated on the calling thread while it arrives, so its output is written with the
// writes that bring it. Each later chunk is offered to the pool as soon as it is full,
// and the calling thread goes on taking bytes: it never waits for a batch. Outputs are
// written in order, on the calling thread, as each is done. At most slot_count() chunks
// are held at once: the pool's concurrency and two more (capped), enough to keep every
// thread busy while the writer fills the next, and no more, since each slot holds about
// 1.5 MiB. When every slot holds one, the calling thread finishes the oldest itself,
// claiming it when the pool has not begun it; while a pool thread deflates it, the
// calling thread deflates any later chunk no thread has begun, and waits only when there
// is none (ClaimableTask). Then it writes the oldest and reuses its slot. The same holds
// at the end of a member, for every chunk still held. It also deflates the
// oldest itself as soon as a later chunk is full while no thread has begun the oldest:
// the pool is busy, and holding more would only cost memory. So the deflate of a member
// never waits on the pool for work the pool has not begun: with every pool thread busy
// with a member of its own (a batch of workbooks), each thread simply deflates its own
// chunks, holding no more than two.
//
// Memory is bounded whatever the member's size: at most slot_count() chunks are held,
// each with its input, its output and its own zlib stream; the streams and buffers are
// kept and reset for the next chunk and member. A member left unfinished (an error, a
// stop) has its chunks dropped at the next start() or when the deflater goes away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "base/byte_stream.h"
#include "base/core_error.h"
#include "base/parallel_runner.h"

namespace corvane {

inline constexpr size_t kDeflateChunkBytes = size_t{1} << 20;
inline constexpr size_t kDeflateWindowBytes = size_t{1} << 15;
inline constexpr size_t kMaxChunksInFlight = 16;
// Slots beyond the pool's concurrency: chunks that wait for a thread while every thread
// deflates one.
inline constexpr size_t kSpareChunkSlots = 2;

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

  // How many chunks are held at once at most.
  size_t slot_count() const { return slot_limit_; }

 private:
  struct Slot;

  // The slot that takes the next chunk: a free one, else the oldest held one once it is
  // written.
  Result<Slot*> next_slot(ByteSink& out);
  // Offers the full chunk in `slot` to the pool; `last` ends the stream with it.
  void hand_over(Slot& slot, bool last);
  // Writes the held chunks at the front that are done, without waiting.
  Status write_ready(ByteSink& out);
  // Finishes the oldest held chunk (claiming it or waiting for it) and writes it.
  Status write_oldest(ByteSink& out);
  Status write_output(Slot& slot, ByteSink& out);
  // Drops every held chunk: none is running or will start once this returns.
  void drop_held();
  Status stream(Slot& slot, const unsigned char* data, size_t n, int flush, ByteSink& out);
  void begin_chunk(Slot& slot);

  ParallelRunner* pool_;
  size_t slot_limit_ = 1;
  std::vector<std::unique_ptr<Slot>> slots_;  // made as they are needed, up to slot_limit_
  std::vector<Slot*> free_;                   // slots holding no chunk
  std::deque<Slot*> held_;                    // chunks handed to the pool, oldest first
  Slot* filling_ = nullptr;                   // the chunk taking bytes
  size_t chunks_ = 0;                         // chunks of the member begun so far
  bool streaming_ = false;                    // the chunk filling is deflated as it arrives
  std::vector<unsigned char> window_;         // the last 32 KiB of the chunk before the one filling
  uint32_t crc_ = 0;
  uint64_t size_ = 0;
};

}  // namespace corvane
