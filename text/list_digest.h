// The digest of a list's bytes as they pass: a count, whether the end of
// the file was met, and, when asked for, a 64-bit hash of the bytes, the
// same however the bytes came in pieces. Two readings of a list agree
// when their digests do. The hash is for telling a list that changed
// from one that did not, not for keeping anyone from forging one.
#pragma once

#include <cstddef>
#include <cstdint>

struct ListDigest {
  uint64_t Bytes = 0;       // bytes fed since the start
  bool ReachedEnd = false;  // a read met the end of the file
  bool Hashing = false;     // the bytes are hashed, not only counted
  uint64_t Lanes[4] = {};
  uint8_t Carry[32] = {};   // the bytes of a block that has not come in whole
  uint32_t Carried = 0;
};

// A digest from the start, hashing or only counting.
void StartListDigest(ListDigest& d, bool hashing);
// Bytes of one read; a read of none says that the end was met.
void FeedListDigest(ListDigest& d, const uint8_t* bytes, size_t count);
// The hash of every byte fed (0 when not hashing).
uint64_t ListDigestHash(const ListDigest& d);
