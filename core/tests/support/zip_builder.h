// A small ZIP producer for tests, independent of the product's reader and writer. By
// default it writes a plain, valid archive (entries deflated by zlib, no descriptors, no
// extra fields, Unix modes); every header field can be overridden to make the malformed
// forms the container walk must refuse.
//
//   ZipBuilder zip;
//   zip.add("[Content_Types].xml", types);
//   auto& sheet = zip.add("xl/worksheets/sheet1.xml", xml);
//   sheet.descriptor = Descriptor::Signed;     // sizes in a signed data descriptor
//   zip.add_stored("xl/media/image1.png", png).local_flags = 0x0800;
//   std::string bytes = zip.build();
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::test {

// Where an entry's CRC-32 and sizes go besides the central directory.
enum class Descriptor : uint8_t {
  None,      // in the local header
  Signed,    // in a 16-byte data descriptor with its signature (flag bit 3)
  Unsigned,  // in a 12-byte data descriptor without it (flag bit 3)
};

// One entry. Unset optionals take the value that makes a valid archive: computed from
// the data, or the central value for the local header.
struct ZipEntrySpec {
  std::string name;
  std::string data;                     // the uncompressed bytes
  uint16_t method = 8;                  // written in both headers; only 8 compresses
  std::optional<std::string> raw_data;  // written as the member data in place of `data` compressed

  // Central directory header.
  std::optional<uint32_t> central_signature;
  uint16_t version_made_by = 0x0314;  // Unix, 2.0
  uint16_t version_needed = 20;
  uint16_t flags = 0;  // bit 3 is added when a descriptor is written
  uint16_t dos_time = 0;
  uint16_t dos_date = 0x0021;  // 1980-01-01
  std::optional<uint32_t> crc32;
  std::optional<uint32_t> compressed_size;
  std::optional<uint32_t> uncompressed_size;
  uint16_t disk_number_start = 0;
  uint16_t internal_attributes = 0;
  uint32_t external_attributes = 0100644u << 16;
  std::optional<uint32_t> local_header_offset;
  std::string extra;
  std::string comment;
  std::optional<uint16_t> comment_length;  // the length field alone; `comment` is written as is
  bool in_central = true;                  // false: only the local entry is written

  // Local header.
  std::optional<uint32_t> local_signature;
  std::optional<std::string> local_name;
  std::optional<uint16_t> local_version_needed;
  std::optional<uint16_t> local_flags;
  std::optional<uint16_t> local_method;
  std::optional<uint32_t> local_crc32;              // 0 by default under a descriptor
  std::optional<uint32_t> local_compressed_size;    // likewise
  std::optional<uint32_t> local_uncompressed_size;  // likewise
  std::string local_extra;

  // Data descriptor.
  Descriptor descriptor = Descriptor::None;
  std::optional<uint32_t> descriptor_crc32;
  std::optional<uint32_t> descriptor_compressed_size;
  std::optional<uint32_t> descriptor_uncompressed_size;
  std::optional<std::string> raw_descriptor;  // written after the data in place of the descriptor

  std::string gap_before;  // bytes written just before the local header

  // Unix host with this mode (file type and permissions, e.g. 0120777 for a symlink).
  ZipEntrySpec& unix_mode(uint32_t mode);
  // DOS host with these attribute bits and no Unix mode.
  ZipEntrySpec& dos_attributes(uint8_t attributes);
};

class ZipBuilder {
 public:
  // A deflated entry.
  ZipEntrySpec& add(std::string name, std::string data);
  // A stored entry.
  ZipEntrySpec& add_stored(std::string name, std::string data);
  // A stored empty directory entry (the name should end with a slash), mode 040755.
  ZipEntrySpec& add_directory(std::string name);

  // Entries in the order their local headers are written; references stay valid.
  ZipEntrySpec& entry(size_t index) { return entries_[index]; }
  const ZipEntrySpec& entry(size_t index) const { return entries_[index]; }
  size_t size() const { return entries_.size(); }

  // The archive's bytes.
  std::string build() const;

  // Archive knobs.
  int level = 6;                                     // deflate level
  std::string prefix;                                // before the first local header
  std::string before_central;                        // between the last entry and the central directory
  std::string after_central;                         // between the central directory and the end record
  std::string comment;                               // the end record's comment
  std::string trailing;                              // after the end record and its comment
  std::optional<std::vector<size_t>> central_order;  // entry indexes in central directory order
  std::optional<uint16_t> disk_number;
  std::optional<uint16_t> central_directory_disk;
  std::optional<uint16_t> entries_on_disk;
  std::optional<uint16_t> total_entries;
  std::optional<uint32_t> central_directory_size;
  std::optional<uint32_t> central_directory_offset;
  std::optional<uint16_t> comment_length;

 private:
  std::deque<ZipEntrySpec> entries_;
};

// The ZIP CRC-32 (zlib's).
uint32_t zip_crc32(std::string_view data);

// A raw deflate stream (no zlib header) of the data.
std::string raw_deflate(std::string_view data, int level = 6);

// A raw deflate stream that inflates to `bytes` zero bytes, made without compressing
// them all: about 1 KiB of stream per MiB of output, so 1 GiB takes about 1 MiB.
std::string deflate_bomb(uint64_t bytes);

}  // namespace corvane::test
