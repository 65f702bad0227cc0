// The size word of an entry line. The word is the run of non-spaces after
// the line's first run of spaces; a line without a space is its own word.
// It is kept short without changing what TextToInt makes of it: leading
// zeros are dropped when it would not fit, and a word too long for any
// number reads as 0.
#include "areas/size_word.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "text/byte_lanes.h"
#include "text/text_routines.h"

enum : uint8_t { BeforeSpace, InSpaces, InWord, PastWord };

static bool IsDigitOf(char c, bool hex) {
  if (c >= '0' && c <= '9') return true;
  return hex && ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'));
}

// Drops the zeros that lead the digits (after one sign and a '$') while a
// digit follows them: they add nothing to the value.
static void DropLeadingZeros(SizeWordScan& t) {
  uint8_t digits = (t.Text[0] == '+' || t.Text[0] == '-') ? 1 : 0;
  bool hex = digits < t.Length && t.Text[digits] == '$';
  if (hex) ++digits;
  uint8_t zeros = 0;
  while (digits + zeros + 1 < t.Length && t.Text[digits + zeros] == '0' &&
         IsDigitOf(t.Text[digits + zeros + 1], hex)) {
    ++zeros;
  }
  std::memmove(t.Text + digits, t.Text + digits + zeros, t.Length - digits - zeros);
  t.Length = static_cast<uint8_t>(t.Length - zeros);
}

static void Keep(SizeWordScan& t, const char* bytes, size_t n) {
  if (n <= sizeof t.Text - t.Length) {  // the usual case: a short word
    std::memcpy(t.Text + t.Length, bytes, n);
    t.Length = static_cast<uint8_t>(t.Length + n);
    return;
  }
  for (size_t i = 0; i < n && !t.TooLong; ++i) {
    if (t.Length == sizeof t.Text) DropLeadingZeros(t);
    if (t.Length == sizeof t.Text) {
      t.TooLong = true;  // no number has this many significant characters
    } else {
      t.Text[t.Length++] = bytes[i];
    }
  }
}

static size_t SkipTo(const char* bytes, size_t i, size_t n, bool space) {
  while (i < n && (bytes[i] == ' ') != space) ++i;
  return i;
}

void ScanSizeWord(SizeWordScan& t, std::string_view piece) {
  const char* b = piece.data();
  size_t n = piece.size(), i = 0;
  while (i < n && t.State != PastWord) {
    size_t start = i;
    if (t.State == InSpaces) {
      i = SkipTo(b, i, n, false);
      if (i < n) t.State = InWord;
      continue;
    }
    i = SkipTo(b, i, n, true);
    if (t.State == InWord || i == n) Keep(t, b + start, i - start);  // no space yet: the line may be its own word
    if (i == n) break;
    if (t.State == BeforeSpace) {
      t.Length = 0;
      t.TooLong = false;
      t.State = InSpaces;
    } else {
      t.State = PastWord;
    }
  }
}

int32_t ScannedSizeWordValue(const SizeWordScan& t) {
  if (t.TooLong) return 0;
  return TextToInt(std::string_view(t.Text, t.Length));
}

// Eight bytes at a time (x86 and ARM alike keep the first byte lowest): the
// index of the first byte of w that is (spaces true) or is not a space, or
// 8. Exact for the first such byte, which is all that is asked.
static unsigned FirstInWord(uint64_t w, bool spaces) {
  uint64_t x = w ^ 0x2020202020202020u;  // spaces become zero bytes
  uint64_t marks = spaces ? (x - 0x0101010101010101u) & ~x & 0x8080808080808080u : x;
  return marks == 0 ? 8 : static_cast<unsigned>(std::countr_zero(marks)) / 8;
}

static const char* Skip(const char* from, const char* end, bool spaces) {
  if constexpr (std::endian::native == std::endian::little) {
    while (end - from >= 8) {
      uint64_t w;
      std::memcpy(&w, from, sizeof w);
      unsigned i = FirstInWord(w, spaces);
      if (i < 8) return from + i;
      from += 8;
    }
  }
  while (from < end && (*from == ' ') != spaces) ++from;
  return from;
}

// Up to eight decimal digits at once: the eight bytes that end at past, the
// ones before the word shifted out, each digit checked and the value put
// together by three multiplies (pairs, fours, eights).
static inline bool ReadEightDigits(const char* past, size_t length, int32_t* value) {
  uint64_t w;
  std::memcpy(&w, past - 8, sizeof w);
  uint64_t x = (w ^ 0x3030303030303030u) & (~uint64_t{0} << (8 * (8 - length)));  // '0'-'9' become 0-9
  if (((x | (x + 0x7676767676767676u)) & 0x8080808080808080u) != 0) return false;
  x = ((x & 0x0F0F0F0F0F0F0F0Fu) * 2561) >> 8;
  x = ((x & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
  x = ((x & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32;
  *value = static_cast<int32_t>(x);
  return true;
}

// A word of up to nine decimal digits is read here; anything else (a sign,
// '$', more digits, a stray character) by TextToInt. The bytes from line
// up to past are readable.
static inline int32_t WordValue(const char* line, const char* word, const char* past) {
  size_t length = static_cast<size_t>(past - word);
  int32_t value = 0;
  if constexpr (std::endian::native == std::endian::little) {
    if (length >= 1 && length <= 8 && past - line >= 8 && ReadEightDigits(past, length, &value)) {
      return value;
    }
  }
  if (length <= 9) {
    const char* p = word;
    while (p < past && *p >= '0' && *p <= '9') value = value * 10 + (*p++ - '0');
    if (p == past && p != word) return value;
  }
  return TextToInt(std::string_view(word, length));
}

// The line's end counts as a space here, and so does every byte past it:
// ends has a bit for each, and for every position from byte 32 on, where
// a line longer than 32 bytes is not known.
static inline bool WordValueInFirst32(const char* line, size_t length, int32_t* value) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(line);
  uint64_t spaces = LanesEqual(bytes, ' ') | uint64_t{LanesEqual(bytes + 16, ' ')} << 16;
  uint64_t ends = spaces | ~uint64_t{0} << std::min<size_t>(length, 32);
  bool known = length <= 32;  // the line's bytes from 32 on, if any, are not in the mask
  int first = std::countr_zero(ends);
  if (first == 32 && !known) return false;     // no space in the first 32 bytes
  if (static_cast<size_t>(first) >= length) {  // no space: the line is its own word
    *value = length == 0 ? 0 : WordValue(line, line, line + length);
    return true;
  }
  uint64_t word = ~ends & ~uint64_t{0} << first;
  if (word == 0) {  // nothing but spaces after the first one, up to byte 32
    *value = 0;
    return known;
  }
  int start = std::countr_zero(word);
  int past = std::countr_zero(ends & ~uint64_t{0} << start);
  if (past == 32 && !known) return false;  // the word may go on
  *value = WordValue(line, line + start, line + past);
  return true;
}

// The body has two callers here and one outside, the copy's loop: this
// wrapper keeps the one outside, so that the loop gets the body inlined.
bool SizeWordInFirst32(const char* line, size_t length, int32_t* value) {
  return WordValueInFirst32(line, length, value);
}

// The word of a whole line that is all in bytes.
static int32_t WordOfWholeLine(std::string_view bytes) {
  const char *end = bytes.data() + bytes.size(), *word = Skip(bytes.data(), end, true);
  if (word == end) return TextToInt(bytes);  // no space: the line is its own word
  word = Skip(word, end, false);
  return WordValue(bytes.data(), word, Skip(word, end, true));
}

// The line's first 32 bytes are all there: the word is in them, or it is
// left to the word's scan, fed the line from its start.
static inline void LookInFirst32(SizeWord& w, const char* head, std::string_view rest) {
  if (WordValueInFirst32(head, SIZE_MAX, &w.Value)) {  // a line of unknown length, 32 or more
    w.Known = true;
    return;
  }
  w.Streaming = true;
  w.Scan = SizeWordScan{};
  ScanSizeWord(w.Scan, std::string_view(head, 32));
  ScanSizeWord(w.Scan, rest);
}

void FeedSizeWord(SizeWord& w, std::string_view piece, bool lineEnds) {
  if (w.Known) return;
  if (w.Streaming) {
    ScanSizeWord(w.Scan, piece);
    return;
  }
  if (w.HeadLength == 0 && piece.size() >= 32) {
    LookInFirst32(w, piece.data(), piece.substr(32));
    return;
  }
  if (w.HeadLength == 0 && lineEnds) {
    w.Known = true;
    w.Value = WordOfWholeLine(piece);
    return;
  }
  if (piece.empty()) return;
  size_t take = std::min<size_t>(sizeof w.Head - w.HeadLength, piece.size());
  std::memcpy(w.Head + w.HeadLength, piece.data(), take);
  w.HeadLength = static_cast<uint8_t>(w.HeadLength + take);
  if (w.HeadLength == sizeof w.Head) LookInFirst32(w, w.Head, piece.substr(take));
}

int32_t SizeWordValue(const SizeWord& w) {
  if (w.Known) return w.Value;
  if (w.Streaming) return ScannedSizeWordValue(w.Scan);
  return WordOfWholeLine(std::string_view(w.Head, w.HeadLength));  // a line shorter than 32 bytes
}
