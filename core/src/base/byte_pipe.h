// A bounded hand-over of bytes from the thread that writes them to one other thread that
// reads them, so that a pass can read what another pass writes while it is written.
//
// The writer never waits for a reader that has not begun: when the pipe is full and no
// reader has begun, the writer gives the reader up and goes on alone (every later write
// is dropped), so a reader offered to a pool whose threads are all busy, or to one that
// never begins it, costs the writer nothing but the bytes held. The writer waits only
// while a reader that has begun reads, and the reader waits only for the writer, which
// is running; neither ever waits for anything else, so there is no cycle to deadlock in.
// A reader that begins on the writer's own thread while the writer is still writing
// (a pool may run a task on the thread that offers it) is refused at once: it could
// never be given the bytes it would wait for. Once the writer has closed the pipe, the
// bytes it holds are all there are, and any thread may read them.
//
// A reader that stops early must say so (stop_reading), and a writer that fails must
// abandon the pipe, so that neither waits for the other forever.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/byte_stream.h"
#include "base/core_error.h"

namespace corvane {

class BytePipe {
 public:
  // Holds at most `max_blocks` blocks of `block_bytes` not yet read; made on the thread
  // that will write.
  explicit BytePipe(size_t block_bytes = 65536, size_t max_blocks = 8);
  BytePipe(const BytePipe&) = delete;
  BytePipe& operator=(const BytePipe&) = delete;

  // The writer's side.
  // Hands over `bytes`; false once there is no reader (it stopped, or was given up), and
  // the bytes are then dropped.
  bool write(std::string_view bytes);
  // Everything is written: the reader reads to the end of what the pipe holds.
  void close();
  // The writer failed: the reader's next read fails.
  void abandon();

  // The reader's side.
  // True when the reader may read: false when the writer has given the reader up, or
  // when it is still writing on this very thread.
  bool begin_reading();
  // Up to `n` bytes; 0 at the end of what was written; Other when the writer abandoned
  // the pipe.
  Result<size_t> read(char* buf, size_t n);
  // The reader reads no more; the writer's later writes are dropped.
  void stop_reading();

 private:
  enum class Reader : uint8_t { NotBegun, Reading, Gone };
  // Moves the block being filled to the queue; with the lock held.
  void hand_over_locked();

  const size_t block_bytes_;
  const size_t max_blocks_;
  const std::thread::id writer_thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> blocks_;  // handed over, not yet read
  std::string filling_;             // the writer's block being filled
  size_t read_pos_ = 0;             // in blocks_.front()
  Reader reader_ = Reader::NotBegun;
  bool closed_ = false;
  bool abandoned_ = false;
};

// The reader's side of a pipe as a byte source.
class PipeSource final : public ByteSource {
 public:
  explicit PipeSource(BytePipe& pipe) : pipe_(pipe) {}
  Result<size_t> read(char* buf, size_t n) override { return pipe_.read(buf, n); }

 private:
  BytePipe& pipe_;
};

}  // namespace corvane
