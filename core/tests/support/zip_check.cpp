/*
 * Checks that an archive is in the plain form the builder makes by default, and returns each
 * member's header fields and inflated data. It reads the end record from the last 22 bytes, walks
 * each central header, and matches it field by field against its local header. Local entries must
 * follow each other with no gap, and each member must inflate to its recorded size and CRC.
 * archive_members, member_compressed_size and edits_credit each run this full check again on the
 * archive they are given.
 */
#include "support/zip_check.h"

#include <gtest/gtest.h>

#include <zlib.h>
#include <algorithm>
#include <optional>

namespace corvane::test {

namespace {

// Little-endian reads. Callers compare offsets against `end` or cd_offset before reading.
uint16_t u16(std::string_view s, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

uint32_t u32(std::string_view s, size_t at) { return u16(s, at) | static_cast<uint32_t>(u16(s, at + 2)) << 16; }

std::expected<std::string, std::string> inflate_raw(std::string_view in, uint16_t method) {
  // Stored data comes back unchanged; any method other than 0 and 8 is an error.
  if (method == 0) return std::string(in);
  if (method != 8) return std::unexpected("method " + std::to_string(method));
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::unexpected("inflateInit2");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buf[65536];
  int rc;
  // The loop continues while inflate returns Z_OK. Any other code, such as a buffer error on
  // truncated data, ends it and is reported below.
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  } while (rc == Z_OK);
  bool consumed_all = z.avail_in == 0;
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return std::unexpected("inflate failed: " + std::to_string(rc));
  // Bytes left after the end of the deflate stream are rejected, so compressed_size must match the
  // stream exactly.
  if (!consumed_all) return std::unexpected("compressed data longer than the stream");
  return out;
}

}  // namespace

std::expected<std::vector<CheckedEntry>, std::string> check_plain_archive(std::string_view a) {
  using Err = std::unexpected<std::string>;
  // 22 bytes is the size of an end record with no comment.
  if (a.size() < 22) return Err("shorter than an end record");
  const size_t end = a.size() - 22;
  // Requiring the signature exactly 22 bytes from the end rejects any comment or trailing bytes.
  if (u32(a, end) != 0x06054b50) return Err("end record not last (or has a comment)");
  if (u16(a, end + 4) != 0 || u16(a, end + 6) != 0) return Err("disk numbers");
  const uint16_t count = u16(a, end + 8);
  if (u16(a, end + 10) != count) return Err("entry counts differ");
  const uint32_t cd_size = u32(a, end + 12);
  const uint32_t cd_offset = u32(a, end + 16);
  if (u16(a, end + 20) != 0) return Err("archive comment");
  // The sum is computed in 64 bits so that offset plus size cannot wrap around to equal `end`.
  if (uint64_t{cd_offset} + cd_size != end) return Err("central directory does not end at the end record");

  std::vector<CheckedEntry> entries;
  size_t p = cd_offset;
  // The next local header must start here: at 0 for the first entry, then right after the previous
  // member's data. This forces the central order to match the local order.
  uint64_t expected_local = 0;
  for (uint16_t i = 0; i < count; ++i) {
    if (p + 46 > end) return Err("truncated central directory");
    if (u32(a, p) != 0x02014b50) return Err("central signature");
    CheckedEntry e;
    e.version_made_by = u16(a, p + 4);
    if (u16(a, p + 6) != 20) return Err("central version needed");
    e.flags = u16(a, p + 8);
    e.method = u16(a, p + 10);
    e.dos_time = u16(a, p + 12);
    e.dos_date = u16(a, p + 14);
    e.crc32 = u32(a, p + 16);
    e.compressed_size = u32(a, p + 20);
    const uint32_t size = u32(a, p + 24);
    const uint16_t name_len = u16(a, p + 28);
    if (u16(a, p + 30) != 0) return Err("central extra field");
    if (u16(a, p + 32) != 0) return Err("entry comment");
    if (u16(a, p + 34) != 0) return Err("disk number start");
    if (u16(a, p + 36) != 0) return Err("internal attributes");
    e.external_attributes = u32(a, p + 38);
    const uint32_t local = u32(a, p + 42);
    // The name must end before the end record.
    if (p + 46 + name_len > end) return Err("central name past the directory");
    e.name = std::string(a.substr(p + 46, name_len));
    p += 46 + name_len;

    if (e.flags & 0x0008) return Err("data descriptor flag");
    // The upper 16 bits hold the Unix mode. Its type must be 0x4000 for names ending in '/' and
    // 0x8000 otherwise; for example, 0100644 << 16 gives 0x8000.
    const uint32_t type = (e.external_attributes >> 16) & 0xF000;
    const bool dir = !e.name.empty() && e.name.back() == '/';
    if (type != (dir ? 0x4000u : 0x8000u)) return Err("type bits of " + e.name);
    if (dir && (size != 0 || e.compressed_size != 0 || e.method != 0)) return Err("directory with data");

    if (local != expected_local) return Err("gap or overlap before " + e.name);
    // 30 bytes is the fixed part of a local header.
    if (local + 30 > cd_offset) return Err("local header past the data area");
    if (u32(a, local) != 0x04034b50) return Err("local signature");
    if (u16(a, local + 4) != 20) return Err("local version needed");
    if (u16(a, local + 6) != e.flags) return Err("local flags differ");
    if (u16(a, local + 8) != e.method) return Err("local method differs");
    if (u16(a, local + 10) != e.dos_time || u16(a, local + 12) != e.dos_date) return Err("local time differs");
    if (u32(a, local + 14) != e.crc32 || u32(a, local + 18) != e.compressed_size || u32(a, local + 22) != size) {
      return Err("local CRC or sizes differ for " + e.name);
    }
    if (u16(a, local + 26) != name_len || a.substr(local + 30, name_len) != e.name) return Err("local name differs");
    if (u16(a, local + 28) != 0) return Err("local extra field");
    // The data starts right after the name, since a local extra field was rejected above.
    const uint64_t data = local + 30 + name_len;
    if (data + e.compressed_size > cd_offset) return Err("data past the central directory");
    auto inflated = inflate_raw(a.substr(data, e.compressed_size), e.method);
    if (!inflated) return Err(e.name + ": " + inflated.error());
    e.data = std::move(*inflated);
    if (e.data.size() != size) return Err("size differs for " + e.name);
    uLong crc = crc32_z(0, reinterpret_cast<const Bytef*>(e.data.data()), e.data.size());
    if (crc != e.crc32) return Err("CRC differs for " + e.name);
    // The next local header must begin right after this member's data.
    expected_local = data + e.compressed_size;
    entries.push_back(std::move(e));
  }
  // The walk must land exactly on the end record, so no stray bytes remain in the directory.
  if (p != end) return Err("central directory longer than its entries");
  // The last member's data must end exactly where the central directory starts.
  if (expected_local != cd_offset) return Err("gap before the central directory");
  return entries;
}

std::vector<std::pair<std::string, std::string>> archive_members(std::string_view archive) {
  auto entries = check_plain_archive(archive);
  // A failed check records a non-fatal failure and yields an empty list.
  EXPECT_TRUE(entries) << entries.error();
  std::vector<std::pair<std::string, std::string>> members;
  if (entries)
    for (auto& e : *entries) members.emplace_back(std::move(e.name), std::move(e.data));
  return members;
}

// Returns 0 both when the archive fails the check and when no member has that name.
uint64_t member_compressed_size(std::string_view archive, std::string_view name) {
  auto entries = check_plain_archive(archive);
  if (!entries) return 0;
  for (const auto& e : *entries)
    if (e.name == name) return e.compressed_size;
  return 0;
}

// The compressed bytes credited to shrinking one member. A member absent from the source earns 0,
// and one dropped from the copy earns its full compressed size. If the copy is no smaller in both
// sizes, the credit is 0. Otherwise the compressed size is scaled by the share of raw bytes
// removed and capped by the real compressed saving. Example: 1000 compressed and 10000 raw, down
// to 600 and 7500, gives 1000*2500/10000 = 250, which is under the cap of 400.
uint64_t edits_credit(std::string_view source, std::string_view copy, std::string_view name) {
  auto find = [&](std::string_view archive) -> std::optional<CheckedEntry> {
    auto entries = check_plain_archive(archive);
    if (entries)
      for (auto& e : *entries)
        if (e.name == name) return std::move(e);
    return std::nullopt;
  };
  const auto before = find(source);
  const auto after = find(copy);
  if (!before) return 0;
  if (!after) return before->compressed_size;
  if (after->compressed_size >= before->compressed_size || after->data.size() >= before->data.size()) return 0;
  // A 128-bit product, so compressed size times removed bytes cannot overflow 64 bits.
  const auto share = static_cast<unsigned __int128>(before->compressed_size) *
                     (before->data.size() - after->data.size()) / before->data.size();
  return std::min<uint64_t>(static_cast<uint64_t>(share), before->compressed_size - after->compressed_size);
}

}  // namespace corvane::test
