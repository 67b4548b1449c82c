/*
 * The writer fills one block of up to block_bytes_ at a time and locks only when a full block must
 * be queued or the pipe is closed; the reader drains the queue's front block, tracking its place
 * in read_pos_. One mutex guards the queue, reader_, closed_ and abandoned_, and every change to
 * them notifies changed_ so both sides' waits check again.
 */
#include "base/byte_pipe.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace corvane {

// Both sizes are raised to at least 1, so zero still means one-byte blocks and one queued block;
// the constructing thread becomes the writer.
BytePipe::BytePipe(size_t block_bytes, size_t max_blocks)
    : block_bytes_(std::max<size_t>(block_bytes, 1)),
      max_blocks_(std::max<size_t>(max_blocks, 1)),
      writer_thread_(std::this_thread::get_id()) {}

bool BytePipe::write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (filling_.size() == block_bytes_) {
      std::unique_lock lock(mutex_);
      // A reader that has begun frees room as it reads; one that has not may never begin.
      changed_.wait(lock, [&] { return blocks_.size() < max_blocks_ || reader_ != Reader::Reading; });
      // Example: with max_blocks 8 and no reader begun, the ninth full block gives the reader up
      // and frees the queue instead of waiting.
      if (reader_ == Reader::NotBegun && blocks_.size() >= max_blocks_) {
        reader_ = Reader::Gone;
        blocks_.clear();
      }
      if (reader_ == Reader::Gone) {
        filling_.clear();
        return false;
      }
      hand_over_locked();
    }
    // The moved-out block was replaced by an empty string, so each fresh block reserves its full
    // size once.
    if (filling_.capacity() < block_bytes_) filling_.reserve(block_bytes_);
    const size_t n = std::min(bytes.size(), block_bytes_ - filling_.size());
    filling_.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
  return true;
}

void BytePipe::hand_over_locked() {
  blocks_.push_back(std::move(filling_));
  filling_ = std::string();
  changed_.notify_all();
}

void BytePipe::close() {
  std::lock_guard lock(mutex_);
  // A part-filled last block is handed over only if someone may still read it.
  if (!filling_.empty() && reader_ != Reader::Gone) hand_over_locked();
  filling_.clear();
  closed_ = true;
  changed_.notify_all();
}

void BytePipe::abandon() {
  std::lock_guard lock(mutex_);
  abandoned_ = true;
  changed_.notify_all();
}

bool BytePipe::begin_reading() {
  std::lock_guard lock(mutex_);
  // The writer's own thread could never be given the rest of the bytes while it still writes, so
  // it is refused.
  if (reader_ == Reader::NotBegun && !closed_ && std::this_thread::get_id() == writer_thread_) {
    reader_ = Reader::Gone;
    blocks_.clear();
    changed_.notify_all();
  }
  if (reader_ == Reader::Gone) return false;
  reader_ = Reader::Reading;
  return true;
}

Result<size_t> BytePipe::read(char* buf, size_t n) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !blocks_.empty() || closed_ || abandoned_; });
  if (abandoned_) return fail(CoreError::other("the bytes being written were abandoned"));
  // n of 0 consumes nothing; an empty queue here means the pipe is closed and fully read.
  if (blocks_.empty() || n == 0) return size_t{0};
  const std::string& front = blocks_.front();
  const size_t k = std::min(n, front.size() - read_pos_);
  std::memcpy(buf, front.data() + read_pos_, k);
  read_pos_ += k;
  // A block leaves the queue only when used up, which frees room and wakes a waiting writer.
  if (read_pos_ == front.size()) {
    blocks_.pop_front();
    read_pos_ = 0;
    changed_.notify_all();
  }
  return k;
}

void BytePipe::stop_reading() {
  std::lock_guard lock(mutex_);
  reader_ = Reader::Gone;
  blocks_.clear();
  read_pos_ = 0;
  changed_.notify_all();
}

}  // namespace corvane
