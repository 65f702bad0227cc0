// The list digest: the same bytes give the same hash however they come
// in pieces, and a list that differs anywhere, or only in its length,
// gives another.
#include "text/list_digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Some 300 KB of list lines, so that blocks, windows and the last partial
// block all occur.
std::string ListBytes() {
  std::string text;
  for (int k = 0; text.size() < 300000; ++k) {
    text += "FILE" + std::to_string(k) + ".ZIP  " + std::to_string(k * 37) + "  a file\r\n";
  }
  return text;
}

ListDigest DigestIn(const std::string& bytes, size_t piece) {
  ListDigest d;
  StartListDigest(d, true);
  for (size_t at = 0; at < bytes.size(); at += piece) {
    size_t n = std::min(piece, bytes.size() - at);
    FeedListDigest(d, reinterpret_cast<const uint8_t*>(bytes.data()) + at, n);
  }
  FeedListDigest(d, nullptr, 0);
  return d;
}

TEST(ListDigest, SameBytesSameHashInAnyPieces) {
  std::string bytes = ListBytes();
  ListDigest whole = DigestIn(bytes, bytes.size());
  EXPECT_EQ(whole.Bytes, bytes.size());
  EXPECT_TRUE(whole.ReachedEnd);
  for (size_t piece : {size_t{1}, size_t{7}, size_t{31}, size_t{32}, size_t{33}, size_t{4096},
                       size_t{128 * 1024}}) {
    EXPECT_EQ(ListDigestHash(DigestIn(bytes, piece)), ListDigestHash(whole)) << piece;
  }
}

TEST(ListDigest, AnyChangeGivesAnotherHash) {
  std::string bytes = ListBytes();
  uint64_t hash = ListDigestHash(DigestIn(bytes, 128 * 1024));
  for (size_t at : {size_t{0}, size_t{8}, size_t{31}, size_t{32}, size_t{100000},
                    bytes.size() - 33, bytes.size() - 1}) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 0x20);
    EXPECT_NE(ListDigestHash(DigestIn(changed, 4096)), hash) << at;
  }
  std::string swapped = bytes;  // two lines trade places: the same bytes, in another order
  std::swap_ranges(swapped.begin(), swapped.begin() + 40, swapped.begin() + 40);
  std::string longer = bytes + '\0', shorter = bytes.substr(0, bytes.size() - 1);
  for (const std::string* other : {&swapped, &longer, &shorter}) {
    EXPECT_NE(ListDigestHash(DigestIn(*other, 4096)), hash);
  }
}

TEST(ListDigest, CountsWithoutHashing) {
  ListDigest d;
  StartListDigest(d, false);
  uint8_t bytes[100] = {};
  FeedListDigest(d, bytes, sizeof bytes);
  EXPECT_FALSE(d.ReachedEnd);
  FeedListDigest(d, bytes, 0);
  EXPECT_EQ(d.Bytes, 100u);
  EXPECT_TRUE(d.ReachedEnd);
  EXPECT_EQ(ListDigestHash(d), 0u);
}

}  // namespace
