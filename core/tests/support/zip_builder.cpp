/*
 * Turns a list of entry specs into ZIP bytes. For each entry in turn it computes the body, CRC and
 * sizes, records the entry's offset, and writes its local header, data and optional descriptor.
 * Central headers then follow in the chosen order, and an end record closes the archive. A field
 * left unset in a spec takes the value computed here, so a test overrides only the bytes it means
 * to break. Compression uses zlib raw deflate streams; deflate_bomb repeats one flushed chunk of
 * zeros.
 */
#include "support/zip_builder.h"

#include <zlib.h>

#include <cstdlib>
#include <numeric>

namespace corvane::test {
namespace {

// Little-endian, as every ZIP field is: 0x1234 is written as 0x34 then 0x12.
void put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void put32(std::string& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v & 0xFFFF));
  put16(out, static_cast<uint16_t>(v >> 16));
}

// Lengths are cast to the field width, so a name of 65536 bytes is recorded as length 0.
uint16_t len16(size_t n) { return static_cast<uint16_t>(n); }
uint32_t len32(size_t n) { return static_cast<uint32_t>(n); }

// Deflates `size` bytes of `data` (or zeros when data is null) into out with the given
// flush mode.
void deflate_into(z_stream& z, const char* data, size_t size, int flush, std::string& out) {
  // A null `data` stands for `size` zero bytes; they are created here so that deflate has input to
  // read.
  std::string zeros;
  if (!data) {
    zeros.assign(size, '\0');
    data = zeros.data();
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z.avail_in = static_cast<uInt>(size);
  char buf[65536];
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    int rc = deflate(&z, flush);
    // A stream error stops the test process instead of returning a partial stream.
    if (rc == Z_STREAM_ERROR) std::abort();
    out.append(buf, sizeof buf - z.avail_out);
    // Output is drained in 64 KiB rounds. The loop ends once all input is taken and deflate left
    // output room unused. Under Z_FINISH that means the stream is complete; under Z_SYNC_FLUSH it
    // means the flush is fully written.
    if (z.avail_out != 0 && z.avail_in == 0) break;
  }
}

struct Deflater {
  z_stream z{};
  explicit Deflater(int level) {
    // Negative window bits select a raw deflate stream with no zlib header or trailer, which is
    // the form ZIP member data takes.
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  }
  ~Deflater() { deflateEnd(&z); }
};

struct Computed {
  std::string body;  // the member data as written
  uint32_t crc = 0;
  uint32_t compressed = 0;
  uint32_t uncompressed = 0;
  uint16_t flags = 0;
};

// The body is chosen in order: raw_data first, then deflate for method 8, otherwise `data` stored
// as is, even under other method numbers. The default CRC and uncompressed size always come from
// `data`, even when raw_data is written.
Computed compute(const ZipEntrySpec& e, int level) {
  Computed c;
  if (e.raw_data) c.body = *e.raw_data;
  else if (e.method == 8) c.body = raw_deflate(e.data, level);
  else c.body = e.data;
  c.crc = e.crc32.value_or(zip_crc32(e.data));
  c.compressed = e.compressed_size.value_or(len32(c.body.size()));
  c.uncompressed = e.uncompressed_size.value_or(len32(e.data.size()));
  // Bit 3 is added to the spec's own flags whenever a descriptor is requested.
  c.flags = static_cast<uint16_t>(e.flags | (e.descriptor != Descriptor::None ? 0x0008 : 0));
  return c;
}

void write_local(const ZipEntrySpec& e, const Computed& c, std::string& out) {
  bool described = e.descriptor != Descriptor::None;
  const std::string& name = e.local_name ? *e.local_name : e.name;
  put32(out, e.local_signature.value_or(0x04034b50));
  put16(out, e.local_version_needed.value_or(e.version_needed));
  put16(out, e.local_flags.value_or(c.flags));
  put16(out, e.local_method.value_or(e.method));
  put16(out, e.dos_time);
  put16(out, e.dos_date);
  // Under a descriptor, the local CRC and sizes default to 0 and the real values follow the data.
  put32(out, e.local_crc32.value_or(described ? 0 : c.crc));
  put32(out, e.local_compressed_size.value_or(described ? 0 : c.compressed));
  put32(out, e.local_uncompressed_size.value_or(described ? 0 : c.uncompressed));
  put16(out, len16(name.size()));
  put16(out, len16(e.local_extra.size()));
  out += name;
  out += e.local_extra;
  out += c.body;

  if (e.raw_descriptor) {
    out += *e.raw_descriptor;
  } else if (described) {
    // Signed writes the descriptor signature before the three values, giving 16 bytes instead of
    // 12.
    if (e.descriptor == Descriptor::Signed) put32(out, 0x08074b50);
    put32(out, e.descriptor_crc32.value_or(c.crc));
    put32(out, e.descriptor_compressed_size.value_or(c.compressed));
    put32(out, e.descriptor_uncompressed_size.value_or(c.uncompressed));
  }
}

// The central header always uses the computed values and the central name. The local_* overrides
// do not reach it, which lets tests make the two headers disagree.
void write_central(const ZipEntrySpec& e, const Computed& c, uint32_t offset, std::string& out) {
  put32(out, e.central_signature.value_or(0x02014b50));
  put16(out, e.version_made_by);
  put16(out, e.version_needed);
  put16(out, c.flags);
  put16(out, e.method);
  put16(out, e.dos_time);
  put16(out, e.dos_date);
  put32(out, c.crc);
  put32(out, c.compressed);
  put32(out, c.uncompressed);
  put16(out, len16(e.name.size()));
  put16(out, len16(e.extra.size()));
  put16(out, e.comment_length.value_or(len16(e.comment.size())));
  put16(out, e.disk_number_start);
  put16(out, e.internal_attributes);
  put32(out, e.external_attributes);
  put32(out, e.local_header_offset.value_or(offset));
  out += e.name;
  out += e.extra;
  out += e.comment;
}

}  // namespace

ZipEntrySpec& ZipEntrySpec::unix_mode(uint32_t mode) {
  // The high byte 0x03 names a Unix host and 0x14 means version 2.0. The mode sits in the upper 16
  // bits of the external attributes.
  version_made_by = 0x0314;
  external_attributes = mode << 16;
  return *this;
}

ZipEntrySpec& ZipEntrySpec::dos_attributes(uint8_t attributes) {
  // High byte 0 names a DOS host; the attributes fill the low byte only.
  version_made_by = 0x0014;
  external_attributes = attributes;
  return *this;
}

ZipEntrySpec& ZipBuilder::add(std::string name, std::string data) {
  // A deque keeps references returned by earlier calls valid as entries are appended.
  ZipEntrySpec& e = entries_.emplace_back();
  e.name = std::move(name);
  e.data = std::move(data);
  return e;
}

ZipEntrySpec& ZipBuilder::add_stored(std::string name, std::string data) {
  ZipEntrySpec& e = add(std::move(name), std::move(data));
  e.method = 0;
  return e;
}

ZipEntrySpec& ZipBuilder::add_directory(std::string name) {
  ZipEntrySpec& e = add_stored(std::move(name), "");
  // Unix directory mode 040755 in the upper half, plus the DOS directory bit 0x10 in the low byte.
  e.external_attributes = (040755u << 16) | 0x10;
  return e;
}

std::string ZipBuilder::build() const {
  // Offsets are measured from the start of the output, so they include `prefix`.
  std::string out = prefix;
  std::vector<Computed> computed;
  std::vector<uint32_t> offsets;
  for (const ZipEntrySpec& e : entries_) {
    out += e.gap_before;
    // The offset is taken after gap_before, so it points at the local header rather than at the
    // gap.
    offsets.push_back(len32(out.size()));
    computed.push_back(compute(e, level));
    write_local(e, computed.back(), out);
  }
  out += before_central;

  std::vector<size_t> order(entries_.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // The given order replaces the identity order. It may omit indexes, which leaves those entries
  // out of the directory, or repeat them, which writes them twice.
  if (central_order) order = *central_order;
  uint32_t cd_start = len32(out.size());
  // `count` counts only the headers actually written, so entries with in_central set to false are
  // missing from the end record's counts as well.
  uint16_t count = 0;
  for (size_t i : order) {
    if (!entries_[i].in_central) continue;
    write_central(entries_[i], computed[i], offsets[i], out);
    ++count;
  }
  // after_central is appended after this measurement, so it is not part of the recorded size.
  uint32_t cd_size = len32(out.size()) - cd_start;
  out += after_central;

  // End of central directory record.
  put32(out, 0x06054b50);
  put16(out, disk_number.value_or(0));
  put16(out, central_directory_disk.value_or(0));
  put16(out, entries_on_disk.value_or(count));
  put16(out, total_entries.value_or(count));
  put32(out, central_directory_size.value_or(cd_size));
  put32(out, central_directory_offset.value_or(cd_start));
  put16(out, comment_length.value_or(len16(comment.size())));
  out += comment;
  out += trailing;
  return out;
}

uint32_t zip_crc32(std::string_view data) {
  // crc32_z takes a size_t length, so the whole view is covered in one call.
  return static_cast<uint32_t>(::crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

std::string raw_deflate(std::string_view data, int level) {
  Deflater d(level);
  std::string out;
  deflate_into(d.z, data.data(), data.size(), Z_FINISH, out);
  return out;
}

std::string deflate_bomb(uint64_t bytes) {
  // After a sync flush the output is byte-aligned and the window holds only zeros, so
  // the blocks that encode one more chunk of zeros decode the same way wherever they are
  // repeated. The first chunk (which starts with a literal) and the last (which ends the
  // stream) are compressed once each.
  constexpr size_t kChunk = size_t{1} << 20;
  // Example: bytes = 3 MiB + 5 gives chunks = 3 and rest = 5. That produces the first chunk, the
  // repeated block copied twice, and a final call that finishes with 5 zeros.
  uint64_t chunks = bytes / kChunk;
  size_t rest = static_cast<size_t>(bytes % kChunk);
  Deflater d(9);
  std::string out;
  // Under 1 MiB no flushed chunk exists, so a single finishing call compresses everything.
  if (chunks == 0) {
    deflate_into(d.z, nullptr, rest, Z_FINISH, out);
    return out;
  }
  deflate_into(d.z, nullptr, kChunk, Z_SYNC_FLUSH, out);
  std::string repeated;
  // The second chunk is compressed after the first, so its encoding assumes a window of zeros and
  // can be copied verbatim.
  deflate_into(d.z, nullptr, kChunk, Z_SYNC_FLUSH, repeated);
  // The 64 extra bytes leave room for the final finishing block.
  out.reserve(out.size() + repeated.size() * (chunks - 1) + 64);
  for (uint64_t i = 1; i < chunks; ++i) out += repeated;
  deflate_into(d.z, nullptr, rest, Z_FINISH, out);
  return out;
}

}  // namespace corvane::test
