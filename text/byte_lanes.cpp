// MapBytes in the widths the processor offers: 32 bytes a compare with
// AVX2, 16 with SSE2, one byte at a time elsewhere. The choice is made
// once, on the first call, from what the processor says it has.
#include "text/byte_lanes.h"

#include <initializer_list>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
// Builds three bitmaps of a run of bytes, one for each value sought, 64 bytes to a word. MapBytes
// calls through a pointer that ChooseMapBytes settles, while MapBytesIn asks RoutineOf on each
// call. The vector routines take only whole 64-byte blocks and leave the rest to MapTail, so no
// load reaches past n.
#define PALVORN_X86 1
#endif

// The last, partial word of the maps, a byte at a time.
static void MapTail(const uint8_t* bytes, size_t n, uint8_t a, uint8_t b, uint8_t c,
                    uint64_t* equalA, uint64_t* equalB, uint64_t* equalC) {
  // n must be at most 64, the width of a word. Bits from n up stay clear because the words start
  // at zero.
  uint64_t ea = 0, eb = 0, ec = 0;
  for (size_t k = 0; k < n; ++k) {
    ea |= uint64_t{bytes[k] == a} << k;
    eb |= uint64_t{bytes[k] == b} << k;
    ec |= uint64_t{bytes[k] == c} << k;
  }
  *equalA = ea;
  *equalB = eb;
  *equalC = ec;
}

static void MapBytesPlain(const uint8_t* bytes, size_t n, uint8_t a, uint8_t b, uint8_t c,
                          ByteMaps* maps) {
  for (size_t w = 0; w * 64 < n; ++w) {
    // For n = 130 the words take 64, 64 and 2 bytes; for n = 0 no word is written.
    size_t take = n - w * 64 < 64 ? n - w * 64 : 64;
    MapTail(bytes + w * 64, take, a, b, c, &maps->EqualA[w], &maps->EqualB[w], &maps->EqualC[w]);
  }
}

#if PALVORN_X86
static void MapBytesSse2(const uint8_t* bytes, size_t n, uint8_t a, uint8_t b, uint8_t c,
                         ByteMaps* maps) {
  size_t w = 0, whole = n / 64;
  for (; w < whole; ++w) {
    const uint8_t* p = bytes + w * 64;
    // Each compare gives 16 bits, widened before the shift so that the upper ones survive. Byte 35
    // is bit 3 of the third compare and lands on bit 3 + 32 = 35.
    maps->EqualA[w] = uint64_t{LanesEqual(p, a)} | uint64_t{LanesEqual(p + 16, a)} << 16 |
                      uint64_t{LanesEqual(p + 32, a)} << 32 | uint64_t{LanesEqual(p + 48, a)} << 48;
    maps->EqualB[w] = uint64_t{LanesEqual(p, b)} | uint64_t{LanesEqual(p + 16, b)} << 16 |
                      uint64_t{LanesEqual(p + 32, b)} << 32 | uint64_t{LanesEqual(p + 48, b)} << 48;
    maps->EqualC[w] = uint64_t{LanesEqual(p, c)} | uint64_t{LanesEqual(p + 16, c)} << 16 |
                      uint64_t{LanesEqual(p + 32, c)} << 32 | uint64_t{LanesEqual(p + 48, c)} << 48;
  }
  // When n is a multiple of 64 there is no partial word, and at n = 4096 word 64 would lie past
  // the end of the maps.
  if (w * 64 < n) {
    MapTail(bytes + w * 64, n - w * 64, a, b, c, &maps->EqualA[w], &maps->EqualB[w],
            &maps->EqualC[w]);
  }
}

// Bit k of the result for byte k of 32, compared as the SSE2 lanes are.
[[gnu::target("avx2")]] static inline uint32_t Equal32(__m256i v, uint8_t byte) {
  __m256i hits = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(byte)));
  // A hit in byte 31 sets the sign bit of the int; the cast keeps it from spreading when the
  // caller widens the mask to 64 bits.
  return static_cast<uint32_t>(_mm256_movemask_epi8(hits));
}

// The target attribute allows AVX2 instructions in this function alone, so it may run only after
// RoutineOf has found them supported.
[[gnu::target("avx2")]] static void MapBytesAvx2(const uint8_t* bytes, size_t n, uint8_t a,
                                                 uint8_t b, uint8_t c, ByteMaps* maps) {
  size_t w = 0, whole = n / 64;
  for (; w < whole; ++w) {
    const uint8_t* p = bytes + w * 64;
    // These loads accept any address, so bytes needs no alignment.
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    maps->EqualA[w] = uint64_t{Equal32(low, a)} | uint64_t{Equal32(high, a)} << 32;
    maps->EqualB[w] = uint64_t{Equal32(low, b)} | uint64_t{Equal32(high, b)} << 32;
    maps->EqualC[w] = uint64_t{Equal32(low, c)} | uint64_t{Equal32(high, c)} << 32;
  }
  if (w * 64 < n) {
    MapTail(bytes + w * 64, n - w * 64, a, b, c, &maps->EqualA[w], &maps->EqualB[w],
            &maps->EqualC[w]);
  }
}
#endif

using MapBytesRoutine = void (*)(const uint8_t*, size_t, uint8_t, uint8_t, uint8_t, ByteMaps*);

static MapBytesRoutine RoutineOf(LaneWidth width) {
#if PALVORN_X86
  // Fills in what __builtin_cpu_supports reads, which may not be ready if the first call comes
  // from a static initializer.
  __builtin_cpu_init();
  if (width == LaneWidth::Avx2) return __builtin_cpu_supports("avx2") ? MapBytesAvx2 : nullptr;
  // Needs no check, as SSE2 is part of x86-64.
  if (width == LaneWidth::Sse2) return MapBytesSse2;
#else
  if (width != LaneWidth::Plain) return nullptr;
#endif
  return MapBytesPlain;
}

static MapBytesRoutine ChooseMapBytes() {
  // Widest first, since the first routine found is taken.
  for (LaneWidth width : {LaneWidth::Avx2, LaneWidth::Sse2}) {
    if (MapBytesRoutine routine = RoutineOf(width)) return routine;
  }
  return MapBytesPlain;
}

void MapBytes(const uint8_t* bytes, size_t n, uint8_t a, uint8_t b, uint8_t c, ByteMaps* maps) {
  // The language runs this initializer once, even when several threads make the first call
  // together.
  static const MapBytesRoutine Chosen = ChooseMapBytes();
  Chosen(bytes, n, a, b, c, maps);
}

bool MapBytesIn(LaneWidth width, const uint8_t* bytes, size_t n, uint8_t a, uint8_t b, uint8_t c,
                ByteMaps* maps) {
  MapBytesRoutine routine = RoutineOf(width);
  // When the width is lacking, maps is left untouched.
  if (routine != nullptr) routine(bytes, n, a, b, c, maps);
  return routine != nullptr;
}
