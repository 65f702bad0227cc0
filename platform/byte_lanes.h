// Sixteen bytes looked at together, as the processor offers it: which of
// them equal a given byte, as the bits of a mask. SSE2 where there is SSE2
// (every x86-64), plain code everywhere else; the answers are the same.
#pragma once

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
