// The ways of building the reader's stop masks (one byte at a time, SSE2, AVX2 where the
// processor has it) against the bits expected of each block, so that the way the
// reader picks on one machine reads a text as every other way would.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "xml/stop_masks.h"

namespace corvane {
namespace {

// The masks of a block, found bit by bit.
StopMasks expected_masks(const std::string& block) {
  StopMasks m;
  for (size_t i = 0; i < 64; ++i) {
    const uint64_t bit = uint64_t{1} << i;
    if (block[i] == '<') m.lt |= bit;
    if (block[i] == '>') m.gt |= bit;
    if (block[i] == '&') m.amp |= bit;
    if (block[i] == '"') m.double_quote |= bit;
    if (block[i] == '\'') m.single_quote |= bit;
  }
  return m;
}

bool same_masks(const StopMasks& a, const StopMasks& b) {
  return a.lt == b.lt && a.gt == b.gt && a.amp == b.amp && a.double_quote == b.double_quote &&
         a.single_quote == b.single_quote;
}

// Blocks of 64 bytes: none and all of each stop, the stops at the first and last byte of
// every 16- and 32-byte lane, every byte value (the bytes of 0x80 and above, and those one
// bit away from a stop, among them), and random mixes of the stops and their neighbours.
std::vector<std::string> blocks() {
  std::vector<std::string> b = {std::string(64, 'x'), std::string(64, '\0')};
  for (char stop : {'<', '>', '&', '"', '\''}) {
    b.push_back(std::string(64, stop));
    for (size_t at : {0, 15, 16, 31, 32, 47, 48, 63}) {
      std::string one(64, 'a');
      one[at] = stop;
      b.push_back(one);
    }
  }
  for (int first = 0; first < 256; first += 64) {
    std::string values(64, ' ');
    for (int i = 0; i < 64; ++i) values[i] = static_cast<char>(first + i);
    b.push_back(values);
    std::reverse(values.begin(), values.end());
    b.push_back(values);
  }
  const std::string mix = "<>&\"'=;/ a\x3d\xbc\xbe\xa6\xa2\xa7\x1c\x1e\x06\x02\x07\xff";
  std::mt19937 random(64);
  for (int n = 0; n < 500; ++n) {
    std::string block(64, ' ');
    for (char& c : block) c = mix[random() % mix.size()];
    b.push_back(block);
  }
  return b;
}

TEST(XmlStopMasks, EveryWayGivesTheExpectedBits) {
  const std::vector<StopMaskBuilder> builders = stop_mask_builders();
#if defined(__SSE2__)
  EXPECT_GE(builders.size(), 2u);  // bytes and SSE2 at least
#endif
  EXPECT_NE(std::find(builders.begin(), builders.end(), best_stop_mask_builder()), builders.end());
  for (const std::string& block : blocks()) {
    const StopMasks expected = expected_masks(block);
    for (size_t way = 0; way < builders.size(); ++way) {
      StopMasks got;
      got.lt = 1;  // a builder sets every mask, whatever was there
      builders[way](block.data(), got);
      EXPECT_TRUE(same_masks(got, expected)) << "way " << way << " on block of " << testing::PrintToString(block);
    }
  }
}

}  // namespace
}  // namespace corvane
