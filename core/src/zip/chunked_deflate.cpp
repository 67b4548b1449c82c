#include "zip/chunked_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <string>

#include "base/claimable_task.h"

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

  // The deflate of the chunk handed to the pool, while it is held.
  std::shared_ptr<ClaimableTask> task;
};

ChunkedDeflater::ChunkedDeflater(ParallelRunner* pool) : pool_(pool) {
  // A pool of one thread cannot deflate beside the calling thread: every chunk streams.
  const size_t concurrency = pool ? pool->concurrency() : 1;
  if (concurrency > 1) slot_limit_ = std::min(concurrency + kSpareChunkSlots, kMaxChunksInFlight);
  else pool_ = nullptr;
  window_.reserve(kDeflateWindowBytes);
  start();
}

ChunkedDeflater::~ChunkedDeflater() { drop_held(); }

void ChunkedDeflater::drop_held() {
  for (Slot* slot : held_) {
    slot->task->drop();
    slot->task.reset();
    free_.push_back(slot);
  }
  held_.clear();
}

void ChunkedDeflater::begin_chunk(Slot& slot) {
  filling_ = &slot;
  slot.input.clear();
  slot.input.reserve(kDeflateWindowBytes + kDeflateChunkBytes);
  slot.input.insert(slot.input.end(), window_.begin(), window_.end());
  slot.primed = window_.size();
  // A member's first chunk, and every chunk without a pool, is deflated as it arrives, so
  // that its output reaches the file (and meets the output limit) with the writes that
  // bring it, as a single stream's would.
  streaming_ = chunks_ == 0 || pool_ == nullptr;
  if (streaming_) slot.begin();
  ++chunks_;
}

void ChunkedDeflater::start() {
  drop_held();
  if (filling_) free_.push_back(filling_);
  filling_ = nullptr;
  if (free_.empty()) {
    slots_.push_back(std::make_unique<Slot>());
    free_.push_back(slots_.back().get());
  }
  chunks_ = 0;
  window_.clear();
  crc_ = 0;
  size_ = 0;
  Slot* slot = free_.back();
  free_.pop_back();
  begin_chunk(*slot);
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

void ChunkedDeflater::hand_over(Slot& slot, bool last) {
  Slot* s = &slot;
  slot.task = std::make_shared<ClaimableTask>([s, last] { s->deflate_chunk(last); });
  held_.push_back(s);
  ClaimableTask::offer(slot.task, pool_);
}

Status ChunkedDeflater::write_output(Slot& slot, ByteSink& out) {
  slot.task.reset();
  free_.push_back(&slot);
  if (slot.error != Z_OK) return fail(deflate_failure(slot.error));
  crc_ = static_cast<uint32_t>(crc32_combine(crc_, slot.crc, static_cast<z_off_t>(slot.chunk_bytes())));
  return out.write(std::string_view(reinterpret_cast<const char*>(slot.output.data()), slot.produced));
}

Status ChunkedDeflater::write_ready(ByteSink& out) {
  while (!held_.empty() && held_.front()->task->finished()) {
    Slot& slot = *held_.front();
    held_.pop_front();
    TRY(write_output(slot, out));
  }
  return ok();
}

Status ChunkedDeflater::write_oldest(ByteSink& out) {
  Slot& slot = *held_.front();
  // While a pool thread deflates the oldest, the writer deflates a later chunk no thread
  // has begun rather than wait idle.
  while (!slot.task->finished()) {
    auto later = std::find_if(held_.begin() + 1, held_.end(), [](Slot* s) { return s->task->unclaimed(); });
    if (later == held_.end()) break;
    (*later)->task->finish();
  }
  slot.task->finish();
  held_.pop_front();
  return write_output(slot, out);
}

Result<ChunkedDeflater::Slot*> ChunkedDeflater::next_slot(ByteSink& out) {
  if (free_.empty() && slots_.size() < slot_limit_) {
    slots_.push_back(std::make_unique<Slot>());
    free_.push_back(slots_.back().get());
  }
  if (free_.empty()) TRY(write_oldest(out));
  Slot* slot = free_.back();
  free_.pop_back();
  return slot;
}

Status ChunkedDeflater::write(std::string_view bytes, ByteSink& out) {
  size_ += bytes.size();
  while (!bytes.empty()) {
    Slot& slot = *filling_;
    const size_t room = kDeflateChunkBytes - slot.chunk_bytes();
    if (room == 0) {
      // The chunk is full and more follows, so it is not the last: keep its end as the
      // next chunk's window, end it (here, or by handing it to the pool), and begin the
      // next in a free slot.
      window_.assign(slot.input.end() - static_cast<std::ptrdiff_t>(kDeflateWindowBytes), slot.input.end());
      filling_ = nullptr;
      if (streaming_) {
        free_.push_back(&slot);
        TRY(stream(slot, nullptr, 0, Z_SYNC_FLUSH, out));
      } else {
        hand_over(slot, false);
        TRY(write_ready(out));
        // A chunk the pool has not begun by the time the next one is full finds every
        // thread busy (with workbooks of their own, in a batch): the writer deflates it
        // itself rather than hold more chunks than it can use.
        if (held_.size() > 1 && held_.front()->task->unclaimed()) TRY(write_oldest(out));
      }
      TRY_ASSIGN(Slot * next, next_slot(out));
      begin_chunk(*next);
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
  Slot& last = *filling_;
  if (streaming_) return stream(last, nullptr, 0, Z_FINISH, out);
  filling_ = nullptr;
  hand_over(last, true);
  while (!held_.empty()) TRY(write_oldest(out));
  return ok();
}

}  // namespace corvane
