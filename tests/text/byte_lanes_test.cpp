// The maps of bytes in every width the processor offers against a plain
// reading of the same bytes: every length up to a whole run, unaligned
// starts, and the bytes on either side of the sought ones.
#include "text/byte_lanes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Bit k % 64 of word k / 64 for each byte equal to value.
std::vector<uint64_t> PlainMap(const uint8_t* bytes, size_t n, uint8_t value) {
  std::vector<uint64_t> map((n + 63) / 64, 0);
  for (size_t k = 0; k < n; ++k) {
    if (bytes[k] == value) map[k / 64] |= uint64_t{1} << (k % 64);
  }
  return map;
}

std::vector<uint64_t> Words(const uint64_t* words, size_t n) {
  return std::vector<uint64_t>(words, words + (n + 63) / 64);
}

TEST(MapBytes, EveryWidthMapsAsThePlainReading) {
  std::mt19937 rng(20261222);
  // The sought bytes, their neighbours (a signed compare or a compare of
  // "at most" would take them), and the top of the byte range.
  const std::string alphabet = std::string("\r\n\x1a\x0c\x0e\x19\x1b\x80\xff a", 11);
  std::vector<uint8_t> bytes(MapBytesMost + 64);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(alphabet[rng() % alphabet.size()]);
  const LaneWidth widths[] = {LaneWidth::Plain, LaneWidth::Sse2, LaneWidth::Avx2};
  for (LaneWidth width : widths) {
    for (size_t offset : {size_t{0}, size_t{1}, size_t{31}}) {
      for (size_t n = 0; n <= MapBytesMost; n += (n < 200 ? 1 : 61)) {
        ByteMaps maps;
        if (!MapBytesIn(width, bytes.data() + offset, n, '\r', '\n', 0x1A, &maps)) break;
        const uint8_t* from = bytes.data() + offset;
        ASSERT_EQ(Words(maps.EqualA, n), PlainMap(from, n, '\r')) << int(width) << " n " << n;
        ASSERT_EQ(Words(maps.EqualB, n), PlainMap(from, n, '\n')) << int(width) << " n " << n;
        ASSERT_EQ(Words(maps.EqualC, n), PlainMap(from, n, 0x1A)) << int(width) << " n " << n;
      }
    }
  }
  // The width chosen for the program answers as they do.
  ByteMaps maps;
  MapBytes(bytes.data() + 3, 1000, 'a', ' ', 0xFF, &maps);
  EXPECT_EQ(Words(maps.EqualA, 1000), PlainMap(bytes.data() + 3, 1000, 'a'));
  EXPECT_EQ(Words(maps.EqualB, 1000), PlainMap(bytes.data() + 3, 1000, ' '));
  EXPECT_EQ(Words(maps.EqualC, 1000), PlainMap(bytes.data() + 3, 1000, 0xFF));
}

}  // namespace
