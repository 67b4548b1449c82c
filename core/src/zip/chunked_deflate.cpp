#include "zip/chunked_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <string>

namespace corvane {

namespace {

constexpr int kDeflateLevel = 9;
// The first size of a chunk's output buffer; it grows by doubling and keeps its size for
// the next chunks.
constexpr size_t kFirstOutputBytes = 65536;

CoreError deflate_failure(int rc) { return ZipError::io(IoError::custom(std::string("deflate: ") + zError(rc))); }

}  // namespace

struct ChunkedDeflater::Slot {
  z_stream z{};
  bool ready = false;                // the stream is initialised
  bool used = false;                 // it has deflated a chunk since: reset it before the next
  std::vector<unsigned char> input;  // the window before the chunk, then the chunk
  size_t primed = 0;                 // how many bytes at the front of input are the window
  std::vector<unsigned char> output;
  size_t produced = 0;
  uint32_t crc = 0;  // of the chunk's own bytes
  int error = Z_OK;

  Slot() = default;
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  ~Slot() {
    if (ready) deflateEnd(&z);
  }

  size_t chunk_bytes() const { return input.size() - primed; }

  // Readies the stream for a new chunk, primed with the window at the front of input.
  void begin() {
    produced = 0;
    crc = 0;
    int rc = Z_OK;
    if (!ready) {
      rc = deflateInit2(&z, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
      ready = rc == Z_OK;
    } else if (used) {
      rc = deflateReset(&z);
    }
    used = ready;
    if (rc == Z_OK && primed > 0) rc = deflateSetDictionary(&z, input.data(), static_cast<uInt>(primed));
    error = rc;
  }

  // Deflates n more bytes of the chunk with `flush` (Z_NO_FLUSH while it arrives, a sync
  // flush to end a chunk that others follow, Z_FINISH to end the member), adding to
  // output. n is at most one chunk.
  void run(const unsigned char* data, size_t n, int flush) {
    if (error != Z_OK) return;
    if (n > 0) crc = static_cast<uint32_t>(crc32_z(crc, data, n));
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(n);
    for (;;) {
      if (produced == output.size()) output.resize(std::max(kFirstOutputBytes, 2 * output.size()));
      z.next_out = output.data() + produced;
      z.avail_out = static_cast<uInt>(output.size() - produced);
      const int rc = deflate(&z, flush);
      produced = output.size() - z.avail_out;
      if (rc == Z_STREAM_ERROR) {
        error = rc;
        return;
      }
      // Deflate stops early only when the output is full; the end of the stream is
      // reported as such.
      if (flush == Z_FINISH ? rc == Z_STREAM_END : z.avail_out != 0) return;
    }
  }

  // Deflates the whole chunk held in input. Runs on any thread.
  void deflate_chunk(bool last) {
    begin();
    run(input.data() + primed, chunk_bytes(), last ? Z_FINISH : Z_SYNC_FLUSH);
  }
};

ChunkedDeflater::ChunkedDeflater(ParallelRunner* pool) : pool_(pool) {
  const size_t slots = pool ? std::clamp<size_t>(pool->concurrency(), 1, kMaxChunksInFlight) : 1;
  for (size_t i = 0; i < slots; ++i) slots_.push_back(std::make_unique<Slot>());
  window_.reserve(kDeflateWindowBytes);
  start();
}

ChunkedDeflater::~ChunkedDeflater() = default;

void ChunkedDeflater::begin_chunk(Slot& slot) {
  slot.input.clear();
  slot.input.reserve(kDeflateWindowBytes + kDeflateChunkBytes);
  slot.input.insert(slot.input.end(), window_.begin(), window_.end());
  slot.primed = window_.size();
  // A member's first chunk, and every chunk when there is one slot, is deflated as it
  // arrives, so that its output reaches the file (and meets the output limit) with the
  // writes that bring it, as a single stream's would.
  streaming_ = chunks_ == 0 || slots_.size() == 1;
  if (streaming_) slot.begin();
  ++chunks_;
}

void ChunkedDeflater::start() {
  full_ = 0;
  chunks_ = 0;
  window_.clear();
  crc_ = 0;
  size_ = 0;
  begin_chunk(*slots_[0]);
}

Status ChunkedDeflater::stream(Slot& slot, const unsigned char* data, size_t n, int flush, ByteSink& out) {
  slot.run(data, n, flush);
  if (slot.error != Z_OK) return fail(deflate_failure(slot.error));
  const size_t produced = slot.produced;
  slot.produced = 0;
  if (flush != Z_NO_FLUSH)
    crc_ = static_cast<uint32_t>(crc32_combine(crc_, slot.crc, static_cast<z_off_t>(slot.chunk_bytes())));
  if (produced > 0) TRY(out.write(std::string_view(reinterpret_cast<const char*>(slot.output.data()), produced)));
  return ok();
}

Status ChunkedDeflater::write(std::string_view bytes, ByteSink& out) {
  size_ += bytes.size();
  while (!bytes.empty()) {
    Slot& slot = *slots_[full_];
    const size_t room = kDeflateChunkBytes - slot.chunk_bytes();
    if (room == 0) {
      // The chunk is full and more follows, so it is not the last: keep its end as the
      // next chunk's window, end it, and begin the next; held chunks are deflated when
      // every slot holds one.
      window_.assign(slot.input.end() - static_cast<std::ptrdiff_t>(kDeflateWindowBytes), slot.input.end());
      if (streaming_) {
        TRY(stream(slot, nullptr, 0, Z_SYNC_FLUSH, out));
      } else if (++full_ == slots_.size()) {
        TRY(deflate_held(full_, false, out));
      }
      begin_chunk(*slots_[full_]);
      continue;
    }
    const size_t n = std::min(room, bytes.size());
    const size_t at = slot.input.size();
    slot.input.insert(slot.input.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    bytes.remove_prefix(n);
    if (streaming_) TRY(stream(slot, slot.input.data() + at, n, Z_NO_FLUSH, out));
  }
  return ok();
}

Status ChunkedDeflater::finish(ByteSink& out) {
  if (streaming_) return stream(*slots_[full_], nullptr, 0, Z_FINISH, out);
  return deflate_held(full_ + 1, true, out);
}

// Deflates the first `count` slots, the last of them ending the stream when `ends`, then
// hands their outputs to `out` in order and folds their CRC-32s into the member's.
Status ChunkedDeflater::deflate_held(size_t count, bool ends, ByteSink& out) {
  auto task = [&](size_t i) { slots_[i]->deflate_chunk(ends && i + 1 == count); };
  if (pool_ && count > 1) {
    pool_->run_all(count, task);
  } else {
    for (size_t i = 0; i < count; ++i) task(i);
  }
  full_ = 0;
  for (size_t i = 0; i < count; ++i) {
    const Slot& slot = *slots_[i];
    if (slot.error != Z_OK) return fail(deflate_failure(slot.error));
    crc_ = static_cast<uint32_t>(crc32_combine(crc_, slot.crc, static_cast<z_off_t>(slot.chunk_bytes())));
    TRY(out.write(std::string_view(reinterpret_cast<const char*>(slot.output.data()), slot.produced)));
  }
  return ok();
}

}  // namespace corvane
