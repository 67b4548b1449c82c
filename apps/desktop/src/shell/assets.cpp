#include "assets.h"

#include <brotli/decode.h>

namespace corvane {

const Asset* find_asset(AssetTable table, std::string_view path) {
  for (const Asset& asset : table) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

std::optional<std::string> decompress_asset(const Asset& asset) {
  std::string out(asset.original_size, '\0');
  size_t decoded = out.size();
  // The one-shot decoder needs the exact output size, which the table carries. An empty
  // file still has a (tiny) stream, and the decoder wants a non-null buffer.
  char empty = 0;
  uint8_t* buffer = reinterpret_cast<uint8_t*>(out.empty() ? &empty : out.data());
  BrotliDecoderResult result = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded, buffer);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.original_size) return std::nullopt;
  return out;
}

}  // namespace corvane
