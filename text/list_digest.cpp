// The list digest's hash: four lanes that each take every fourth 8-byte
// word (an exclusive or, a multiplication by an odd constant, a rotation:
// each step a bijection, so a word that differs leaves its lane
// different), folded together with the bytes of the last, partial block
// and the length. The four lanes run side by side, so the hash keeps up
// with the memory it reads: it costs less than the reading.
#include "text/list_digest.h"

#include <algorithm>
#include <bit>
#include <cstring>

constexpr uint64_t Prime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t Prime2 = 0xC2B2AE3D27D4EB4Full;

static inline uint64_t Mixed(uint64_t lane, uint64_t word) {
  return std::rotl((lane ^ word) * Prime1, 31);
}

static inline uint64_t WordAt(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

static void HashBlocks(ListDigest& d, const uint8_t* bytes, size_t blocks) {
  uint64_t a = d.Lanes[0], b = d.Lanes[1], c = d.Lanes[2], e = d.Lanes[3];
  for (size_t i = 0; i < blocks; ++i, bytes += 32) {
    a = Mixed(a, WordAt(bytes));
    b = Mixed(b, WordAt(bytes + 8));
    c = Mixed(c, WordAt(bytes + 16));
    e = Mixed(e, WordAt(bytes + 24));
  }
  d.Lanes[0] = a;
  d.Lanes[1] = b;
  d.Lanes[2] = c;
  d.Lanes[3] = e;
}

void StartListDigest(ListDigest& d, bool hashing) {
  d = ListDigest{};
  d.Hashing = hashing;
  d.Lanes[0] = Prime1;
  d.Lanes[1] = Prime2;
  d.Lanes[2] = ~Prime1;
  d.Lanes[3] = ~Prime2;
}

void FeedListDigest(ListDigest& d, const uint8_t* bytes, size_t count) {
  d.Bytes += count;
  if (count == 0) d.ReachedEnd = true;
  if (!d.Hashing || count == 0) return;
  if (d.Carried != 0) {
    size_t take = std::min<size_t>(count, 32 - d.Carried);
    std::memcpy(d.Carry + d.Carried, bytes, take);
    d.Carried += static_cast<uint32_t>(take);
    bytes += take;
    count -= take;
    if (d.Carried < 32) return;
    HashBlocks(d, d.Carry, 1);
    d.Carried = 0;
  }
  HashBlocks(d, bytes, count / 32);
  d.Carried = static_cast<uint32_t>(count % 32);
  std::memcpy(d.Carry, bytes + count - d.Carried, d.Carried);
}

uint64_t ListDigestHash(const ListDigest& d) {
  if (!d.Hashing) return 0;
  uint64_t h = d.Bytes * Prime2;
  for (uint64_t lane : d.Lanes) h = Mixed(h, lane);
  for (uint32_t i = 0; i < d.Carried; ++i) h = Mixed(h, d.Carry[i]);
  h ^= h >> 33;  // the last steps spread every bit over the whole word
  h *= Prime2;
  h ^= h >> 29;
  return h;
}
