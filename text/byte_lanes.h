// Sixteen bytes looked at together, as the processor offers it: which of
// them equal given bytes, as the bits of a mask. SSE2 where there is SSE2
// (every x86-64), plain code everywhere else; the answers are the same.
// MapBytes finds three bytes in a run of bytes at once, with the widest
// compares the processor has, chosen on its first call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

// Bit k is set when bytes[k] is a, b or c; bytes[0] to bytes[15] must all
// be readable.
inline uint32_t LanesEqualAny(const uint8_t* bytes, uint8_t a, uint8_t b, uint8_t c) {
#if defined(__SSE2__) || defined(_M_X64)
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(a))),
                              _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(b))));
  hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(c))));
  return static_cast<uint32_t>(_mm_movemask_epi8(hits));
#else
  uint32_t mask = 0;
  for (uint32_t k = 0; k < 16; ++k) {
    uint8_t byte = bytes[k];
    mask |= static_cast<uint32_t>(byte == a || byte == b || byte == c) << k;
  }
  return mask;
#endif
}

inline uint32_t LanesEqual(const uint8_t* bytes, uint8_t a) { return LanesEqualAny(bytes, a, a, a); }

// Bitmaps of bytes[0..n): bit k % 64 of word k / 64 of EqualA is set when
// bytes[k] is a, of EqualB when it is b, of EqualC when it is c. n is at
// most MapBytesMost; the bits of the last word past n are clear. AVX2
// where the processor has it, else SSE2 (every x86-64), else plain code;
// the bitmaps are the same.
constexpr size_t MapBytesMost = 4096;
struct ByteMaps {
  uint64_t EqualA[MapBytesMost / 64];
  uint64_t EqualB[MapBytesMost / 64];
  uint64_t EqualC[MapBytesMost / 64];
};
void MapBytes(const uint8_t* bytes, size_t n, uint8_t a, uint8_t b, uint8_t c, ByteMaps* maps);

// MapBytes in one given width, for the tests that hold the widths to the
// same answers; false when the processor lacks it.
enum class LaneWidth : uint8_t { Plain, Sse2, Avx2 };
bool MapBytesIn(LaneWidth width, const uint8_t* bytes, size_t n, uint8_t a, uint8_t b, uint8_t c,
                ByteMaps* maps);
