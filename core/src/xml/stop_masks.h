// The stop masks the XML reader finds the ends of its runs with (see reader.cpp): for a
// block of 64 bytes, one bit a byte (bit i for byte i) for each of "<", ">", "&", '"' and
// "'". They are built sixteen bytes at a time with SSE2 where the target has it, 32 at a
// time with AVX2 where the processor has it too (chosen when the program runs), and one
// byte at a time elsewhere; every way gives the same masks.
#pragma once

#include <cstdint>
#include <vector>

namespace corvane {

struct StopMasks {
  uint64_t lt = 0, gt = 0, amp = 0, double_quote = 0, single_quote = 0;
};

// Builds the masks of the 64 bytes at `bytes` into `masks`.
using StopMaskBuilder = void (*)(const char* bytes, StopMasks& masks);

// The widest way this build and this processor have, which the reader uses.
StopMaskBuilder best_stop_mask_builder();

// Every way this build and this processor have, one byte at a time first, so that the
// tests can hold each to the others.
std::vector<StopMaskBuilder> stop_mask_builders();

}  // namespace corvane
