// Strict reading of one workbook file: the container walk, every member decompressed
// once with its CRC-32 and BLAKE3 digest, the package metadata checked, and every member
// labelled with its content type and kind. It never repairs, skips or guesses: the
// first broken rule refuses the file with its CoreError.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/core_error.h"
#include "base/package_limits.h"
#include "base/run.h"
#include "package/content_types.h"
#include "platform/file.h"
#include "zip/reader.h"

namespace corvane {

struct PartEntry {
  std::string name;                         // as stored
  std::string kind;                         // part kind label
  std::string digest;                       // BLAKE3 of the decompressed bytes, 64 lower-case hex characters
  std::optional<std::string> content_type;  // absent for directories and [Content_Types].xml
  uint64_t compressed_size = 0;
  uint64_t size = 0;  // decompressed size as observed
  uint32_t crc32 = 0;
  bool is_directory = false;
};

struct InspectedPackage {
  std::string workbook_part;     // stored name of the main workbook part
  std::vector<PartEntry> parts;  // central directory order
  uint64_t file_bytes = 0;
  RetainedParts metadata_parts;  // lower-cased member name -> bytes of the members kept in memory
};

Result<InspectedPackage> inspect_package(const File& file, const PackageLimits& limits, RunContext& ctx);

// The same inspection without the retained bytes, for a written candidate. The caller
// passes limits whose max_input_bytes holds max_output_bytes.
Result<InspectedPackage> inspect_candidate(const File& file, const PackageLimits& limits, RunContext& ctx);

// A workbook file as one job reads it: the open file, the ZIP reader that inspection
// opened over it, and what inspection found. The reader's directory was checked entry by
// entry against the container walk, so every later pass over the file reads its members
// through `archive` instead of reading the directory again. The file must outlive it.
struct InspectedFile {
  const File& file;
  ZipArchive archive;
  InspectedPackage package;
};

// Work a caller starts beside the rest of an inspection. Once the members kept in memory
// are read and the metadata checked, `start` is given the package as far as it is known
// (every member named and labelled with its content type and kind, the kept parts; the
// other members' digests not yet) and the reader, and returns how to wait for what it
// started. The inspection calls that before it returns, on every path, with whether the
// inspection succeeded: the work must end by then (run to its end when it did, else
// dropped or let end), since it reads what the inspection holds.
struct BesideInspection {
  using Wait = std::function<void(bool succeeded)>;
  std::function<Wait(const InspectedPackage& labelled, const ZipArchive& archive)> start;
  explicit operator bool() const { return static_cast<bool>(start); }
};

// inspect_package and inspect_candidate, keeping the reader. The source's inspection may
// have work started beside its reading of the members that are not kept.
Result<InspectedFile> inspect_source_file(const File& file, const PackageLimits& limits, RunContext& ctx,
                                          const BesideInspection& beside = {});
Result<InspectedFile> inspect_candidate_file(const File& file, const PackageLimits& limits, RunContext& ctx,
                                             const BesideInspection& beside = {});

}  // namespace corvane
