// The ZIP container walk that runs before any member is decompressed. It accepts only a
// plain, single-disk, unencrypted ZIP file whose every byte is accounted for: local
// entries back to back from offset 0, the central directory right after them, and the
// end record ending exactly at the end of the file. The first broken rule ends the walk.
#pragma once

#include <cstdint>
#include <vector>

#include "base/core_error.h"
#include "base/package_limits.h"
#include "base/run.h"
#include "platform/file.h"
#include "zip/central_entry.h"
#include "zip/format.h"

namespace corvane {

struct ZipLayout {
  std::vector<CentralEntry> entries;  // central directory order
  uint64_t file_length = 0;
  uint64_t cd_offset = 0;
  uint64_t end_offset = 0;
};

// The whole walk: sniffing, end record, central directory pass, local header pass.
// Reads only headers, names and extra fields, except that a file no longer than the end
// record's search range (64 KiB and the record) is read whole in one read; reports progress
// once per entry per pass.
Result<ZipLayout> walk_container(const File& file, uint64_t length, const PackageLimits& limits, RunContext& ctx);

}  // namespace corvane
