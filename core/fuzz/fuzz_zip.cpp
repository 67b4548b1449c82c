// Fuzzes the container walk and the archive reader behind it. The input lives in a
// memory file so both read it by position, as they read a workbook. When the walk
// accepts the input and the reader's own reading of the directory agrees with it, every
// entry must open; its bytes are then streamed up to a small total so that a deflate
// bomb costs no more than any other input.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/run.h"
#include "engine/progress_events.h"
#include "platform/file.h"
#include "zip/reader.h"
#include "zip/walk.h"

namespace {

using namespace corvane;

constexpr uint64_t kStreamBudget = uint64_t{4} << 20;

bool same(const CentralEntry& w, const CentralEntry& r) {
  return r.name == w.name && r.compressed_size == w.compressed_size && r.uncompressed_size == w.uncompressed_size &&
         r.crc32 == w.crc32 && r.method == w.method && r.flags == w.flags && r.version_made_by == w.version_made_by &&
         r.dos_time == w.dos_time && r.dos_date == w.dos_date && r.external_attributes == w.external_attributes &&
         r.local_header_offset == w.local_header_offset;
}

void stream_entries(const ZipLayout& layout, const ZipArchive& archive) {
  for (size_t i = 0; i < archive.entry_count(); ++i)
    if (!same(layout.entries[i], archive.entry(i))) return;  // inspection refuses

  static char buf[65536];
  uint64_t budget = kStreamBudget;
  for (size_t i = 0; i < archive.entry_count() && budget > 0; ++i) {
    auto stream = archive.open_entry(i);
    if (!stream) std::abort();  // the walk accepted this entry, so the reader must open it
    while (budget > 0) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buf, budget));
      auto n = stream->read(buf, want);
      if (!n || *n == 0) break;
      budget -= *n;
    }
    if (archive.entry(i).method == 0 && budget > 0 && stream->bytes_read() != archive.entry(i).compressed_size)
      std::abort();  // a stored member is its data, byte for byte
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("fuzz_zip", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  File file(fd);
  if (size > 0 && !file.write_all_at(0, data, size)) std::abort();

  RunOptions options;
  NullSink sink;
  std::filesystem::path path = "fuzz.xlsx";
  uint8_t last_percent = 0;
  RunContext ctx{last_percent, sink, path, options};
  auto layout = walk_container(file, size, PackageLimits{}, ctx);
  if (!layout) return 0;

  auto archive = ZipArchive::open(file);
  if (!archive || archive->entry_count() != layout->entries.size()) return 0;  // inspection refuses
  stream_entries(*layout, *archive);
  return 0;
}
