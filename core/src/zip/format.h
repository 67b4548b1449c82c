// The record signatures and fixed sizes of the ZIP format, shared by the container walk,
// the reader and the writer so that each reads and writes the same numbers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane {

inline constexpr uint32_t kEndRecordSignature = 0x06054b50;
inline constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
inline constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr uint32_t kDataDescriptorSignature = 0x08074b50;

// The fixed parts of the records, before their names, extra fields and comments.
inline constexpr size_t kEndRecordSize = 22;
inline constexpr size_t kCentralHeaderSize = 46;
inline constexpr size_t kLocalHeaderSize = 30;

// The end record with the longest comment it can carry: how far from the end of the
// file the end record can begin.
inline constexpr size_t kMaxTail = kEndRecordSize + 65535;

}  // namespace corvane
