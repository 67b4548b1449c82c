// deflate-baseline FILE...
//
// The yardstick for the engine's speed: inflates every member of each workbook with the
// product's ZIP reader and times raw deflate at level 9 (the writer's settings) of the
// member's bytes alone, on one thread. The time of the inflating and of the clock calls
// is kept apart. Prints one JSON object per workbook.
#include <zlib.h>

#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/file.h"
#include "zip/reader.h"

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kChunk = 65536;

struct Totals {
  uint64_t members = 0;
  uint64_t bytes = 0;
  uint64_t deflated = 0;
  double deflate_seconds = 0;
  double inflate_seconds = 0;
};

bool deflate_chunk(z_stream& z, const char* data, size_t n, int flush, unsigned char* out, Totals& t) {
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z.avail_in = static_cast<uInt>(n);
  const auto t0 = Clock::now();
  int rc;
  do {
    z.next_out = out;
    z.avail_out = kChunk;
    rc = deflate(&z, flush);
    if (rc == Z_STREAM_ERROR) return false;
    t.deflated += kChunk - z.avail_out;
  } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  t.deflate_seconds += std::chrono::duration<double>(Clock::now() - t0).count();
  return true;
}

bool measure(const std::string& path, Totals& t) {
  auto file = corvane::File::open_read(path);
  if (!file) return false;
  auto archive = corvane::ZipArchive::open(*file);
  if (!archive) return false;
  std::string in(kChunk, '\0');
  unsigned char out[kChunk];
  for (size_t i = 0; i < archive->entry_count(); ++i) {
    const auto& info = archive->entry(i);
    if (!info.name.empty() && info.name.back() == '/') continue;
    auto stream = archive->open_entry(i);
    if (!stream) return false;
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    for (;;) {
      const auto t0 = Clock::now();
      auto n = stream->read(in.data(), in.size());
      t.inflate_seconds += std::chrono::duration<double>(Clock::now() - t0).count();
      if (!n) return false;
      if (*n == 0) break;
      t.bytes += *n;
      if (!deflate_chunk(z, in.data(), *n, Z_NO_FLUSH, out, t)) return false;
    }
    if (!deflate_chunk(z, nullptr, 0, Z_FINISH, out, t)) return false;
    deflateEnd(&z);
    ++t.members;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    Totals t;
    Json j;
    j["path"] = argv[i];
    if (!measure(argv[i], t)) {
      j["error"] = "cannot read the workbook";
      status = 1;
    }
    j["members"] = t.members;
    j["bytes"] = t.bytes;
    j["deflated_bytes"] = t.deflated;
    j["deflate_seconds"] = t.deflate_seconds;
    j["inflate_seconds"] = t.inflate_seconds;
    std::cout << j.dump() << std::endl;
  }
  return status;
}
