// Reading one member's decompressed bytes whole into memory, for the few parts that are
// read, checked or edited as a text: the workbook part's second reading, and the parts
// the in-memory edits change. Each caller bounds the member's declared size before it
// reads and decides what a member of another length means; this reads and reports.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/core_error.h"
#include "zip/reader.h"

namespace corvane {

struct WholeMember {
  std::string bytes;    // at most the declared size
  bool longer = false;  // the member yields more than the declared size
};

// Called before every read with the bytes read so far, for progress and the stop test;
// its failure ends the reading.
using BeforeRead = std::function<Status(uint64_t so_far)>;

// Reads `stream` in pieces of at most 64 KiB until it ends or passes `declared` bytes.
// A member shorter than declared comes back shorter; one longer comes back cut at
// `declared` with `longer` set. Read errors are the stream's (CoreError::Io).
Result<WholeMember> read_whole_member(ZipEntryStream& stream, uint64_t declared, const BeforeRead& before_read = {});

}  // namespace corvane
