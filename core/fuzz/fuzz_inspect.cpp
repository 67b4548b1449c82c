// Fuzzes the whole strict inspection over an in-memory file: the container walk, the
// decompression pass, the content types, relationships and the workbook part. The
// member and total limits are lowered so that a deflate bomb within its declaration
// costs no more than any other input; everything else uses the fixed limits.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/run.h"
#include "engine/progress_events.h"
#include "package/inspect.h"
#include "platform/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane;
  int fd = memfd_create("fuzz_inspect", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  File file(fd);
  if (size > 0 && !file.write_all_at(0, data, size)) std::abort();

  RunOptions options;
  PackageLimits limits;
  limits.max_member_bytes = 8u << 20;
  limits.max_total_bytes = 16u << 20;
  NullSink sink;
  std::filesystem::path path = "fuzz.xlsx";
  uint8_t last_percent = 0;
  RunContext ctx{last_percent, sink, path, options};

  auto package = inspect_package(file, limits, ctx);
  if (package) {
    // An accepted package describes every member it found, consistently.
    for (const PartEntry& e : package->parts) {
      if (e.digest.size() != 64 || e.kind.empty()) std::abort();
      if (e.is_directory && e.content_type) std::abort();
    }
    if (package->file_bytes != size) std::abort();
  } else if (package.error().display().empty()) {
    std::abort();
  }
  return 0;
}
