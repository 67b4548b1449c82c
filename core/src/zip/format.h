// The numbers of the ZIP format: record signatures and fixed sizes, the ZIP64 markers,
// flag bits, compression methods, extra-field ids and the host and attribute values of
// an entry. Shared by the container walk, the reader and the writer so that each reads
// and writes the same numbers.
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

// An entry count, or a 32-bit size or offset, that holds its marker has its real value
// in a ZIP64 record.
inline constexpr uint16_t kZip64EntryCount = 0xFFFF;
inline constexpr uint32_t kZip64Marker = 0xFFFFFFFF;

// General purpose flag bits.
inline constexpr uint16_t kEncryptedFlag = 0x0001;       // bit 0
inline constexpr uint16_t kDeflateOptionFlags = 0x0006;  // bits 1 and 2: how hard deflate worked
inline constexpr uint16_t kDataDescriptorFlag = 0x0008;  // bit 3: CRC-32 and sizes follow the data
inline constexpr uint16_t kUtf8NameFlag = 0x0800;        // bit 11
// The only flags a plain, unencrypted entry may carry.
inline constexpr uint16_t kAllowedFlags = kDeflateOptionFlags | kDataDescriptorFlag | kUtf8NameFlag;

// Compression methods.
inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodDeflated = 8;

// Extra-field record ids.
inline constexpr uint16_t kZip64ExtraId = 0x0001;
inline constexpr uint16_t kAesExtraId = 0x9901;
inline constexpr uint16_t kUnicodePathExtraId = 0x7075;

// The host system in the upper byte of "version made by".
inline constexpr uint8_t kHostDos = 0;
inline constexpr uint8_t kHostUnix = 3;

// External attributes: DOS attribute bits in the low byte, a Unix mode in the upper 16.
inline constexpr uint32_t kDosReadOnlyFlag = 0x01;
inline constexpr uint32_t kDosDirectoryFlag = 0x10;
inline constexpr uint32_t kUnixTypeMask = 0170000;
inline constexpr uint32_t kUnixFileType = 0100000;
inline constexpr uint32_t kUnixDirectoryType = 0040000;

}  // namespace corvane
