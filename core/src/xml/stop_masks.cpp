/*
 * Builds the five stop masks of a 64-byte block in one of three ways: a byte-by-byte switch, SSE2
 * compares of 16 bytes at a time, or AVX2 compares of 32 bytes at a time. Each builder fills a
 * local StopMasks and stores it into `masks` only at the end. best_stop_mask_builder picks AVX2
 * when the processor reports it, then SSE2 where the build has it, then the byte way.
 * stop_mask_builders lists every way this build and processor allow, byte way first.
 */
#include "xml/stop_masks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CORVANE_STOP_MASKS_AVX2 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane {
namespace {

void stop_masks_by_bytes(const char* bytes, StopMasks& masks) {
  StopMasks stops;
  for (unsigned i = 0; i < 64; ++i) {
    const uint64_t bit = uint64_t{1} << i;
    switch (bytes[i]) {
      case '<': stops.lt |= bit; break;
      case '>': stops.gt |= bit; break;
      case '&': stops.amp |= bit; break;
      case '"': stops.double_quote |= bit; break;
      case '\'': stops.single_quote |= bit; break;
      default: break;
    }
  }
  masks = stops;
}

#if defined(__SSE2__)
// One bit a byte of the 16 bytes of a block that equal `byte`.
template <char byte>
uint64_t matches(__m128i block) {
  // The movemask result has one bit per byte in its low 16 bits. The caller shifts this value by i
  // (0, 16, 32 or 48), so byte k of the block lands on bit i + k. For example, a "<" at byte 20 is
  // bit 4 of the second block, shifted by 16 to bit 20.
  return static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(byte))));
}

void stop_masks_sse2(const char* bytes, StopMasks& masks) {
  StopMasks stops;
  for (unsigned i = 0; i < 64; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    stops.lt |= matches<'<'>(block) << i;
    stops.gt |= matches<'>'>(block) << i;
    stops.amp |= matches<'&'>(block) << i;
    stops.double_quote |= matches<'"'>(block) << i;
    stops.single_quote |= matches<'\''>(block) << i;
  }
  masks = stops;
}
#endif

#if defined(CORVANE_STOP_MASKS_AVX2)
// The same 32 bytes at a time; only called where the processor has AVX2.
template <char byte>
[[gnu::target("avx2")]] inline uint64_t matches(__m256i block) {
  // _mm256_movemask_epi8 returns an int whose bit 31 is set when byte 31 matches. The cast to
  // uint32_t keeps that negative int from sign-extending into the upper 32 bits, where the second
  // block's bits are ORed.
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, _mm256_set1_epi8(byte))));
}

[[gnu::target("avx2")]] void stop_masks_avx2(const char* bytes, StopMasks& masks) {
  StopMasks stops;
  for (unsigned i = 0; i < 64; i += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
    stops.lt |= matches<'<'>(block) << i;
    stops.gt |= matches<'>'>(block) << i;
    stops.amp |= matches<'&'>(block) << i;
    stops.double_quote |= matches<'"'>(block) << i;
    stops.single_quote |= matches<'\''>(block) << i;
  }
  masks = stops;
}

bool processor_has_avx2() {
  // The check runs once, on first use. __builtin_cpu_init is called first so that
  // __builtin_cpu_supports is valid even before static constructors have run.
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}
#endif

}  // namespace

std::vector<StopMaskBuilder> stop_mask_builders() {
  std::vector<StopMaskBuilder> builders = {stop_masks_by_bytes};
#if defined(__SSE2__)
  builders.push_back(stop_masks_sse2);
#endif
#if defined(CORVANE_STOP_MASKS_AVX2)
  // The AVX2 builder is listed only when the processor reports AVX2, since calling it elsewhere
  // would execute instructions the processor lacks.
  if (processor_has_avx2()) builders.push_back(stop_masks_avx2);
#endif
  return builders;
}

StopMaskBuilder best_stop_mask_builder() {
#if defined(CORVANE_STOP_MASKS_AVX2)
  if (processor_has_avx2()) return stop_masks_avx2;
#endif
#if defined(__SSE2__)
  return stop_masks_sse2;
#else
  return stop_masks_by_bytes;
#endif
}

}  // namespace corvane
