/*
 * Each read copies the least of n, the chunk cap and the bytes left, so an exhausted source
 * returns 0.
 */
#include "base/byte_stream.h"

#include <algorithm>
#include <cstring>

namespace corvane {

Result<size_t> MemorySource::read(char* buf, size_t n) {
  size_t count = std::min({n, max_chunk_, bytes_.size() - pos_});
  if (count != 0) std::memcpy(buf, bytes_.data() + pos_, count);
  pos_ += count;
  return count;
}

}  // namespace corvane
