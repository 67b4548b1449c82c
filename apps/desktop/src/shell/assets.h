// The page files stored inside the program. Each file is one Brotli stream made at build
// time (tools/embed_assets.cpp); the shell decompresses a file each time it is served.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

struct Asset {
  std::string_view path;            // the name the page requests, e.g. "index.html"
  std::string_view mime_type;       // e.g. "text/javascript"
  std::span<const uint8_t> brotli;  // the compressed stream
  size_t original_size = 0;         // bytes after decompression
};

using AssetTable = std::span<const Asset>;

// The stored file of that exact name; nullptr when there is none.
const Asset* find_asset(AssetTable table, std::string_view path);

// The file's bytes; nothing when the stream is damaged or does not decompress to
// exactly `original_size` bytes.
std::optional<std::string> decompress_asset(const Asset& asset);

}  // namespace corvane
