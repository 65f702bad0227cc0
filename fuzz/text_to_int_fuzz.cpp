// Fuzz target: TextToInt on arbitrary text, against a reading of the rules
// built another way (strip the leading zeros, count the digits, convert
// with the standard library); and the size word found as a line's bytes
// pass (areas/size_word.h: the word's scan and the size word), in
// pieces of every length, against TextToInt of the word taken from the
// whole line.
//
// Neither routine can end the process; no input is held back.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "areas/size_word.h"
#include "fuzz_support.h"
#include "text/text_routines.h"

static bool AllOf(std::string_view digits, bool hex) {
  for (char c : digits) {
    bool ok = (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    if (!ok) return false;
  }
  return !digits.empty();
}

// Up to 8 significant hexadecimal digits, any 32-bit pattern; up to
// 2,147,483,647 in decimal. Anything else reads as 0.
static int32_t ModelTextToInt(std::string_view t) {
  t.remove_prefix(std::min(t.find_first_not_of(' '), t.size()));
  bool negative = !t.empty() && t[0] == '-';
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
  bool hex = !t.empty() && t[0] == '$';
  if (hex) t.remove_prefix(1);
  if (!AllOf(t, hex)) return 0;
  std::string_view significant = t.substr(std::min(t.find_first_not_of('0'), t.size()));
  if (significant.size() > (hex ? 8u : 10u)) return 0;
  uint64_t value = 0;
  std::from_chars(significant.data(), significant.data() + significant.size(), value,
                  hex ? 16 : 10);
  if (!hex && value > 2147483647u) return 0;
  uint32_t bits = static_cast<uint32_t>(value);
  return static_cast<int32_t>(negative ? 0u - bits : bits);
}

// The line fed to the word's scan and to the size word in pieces whose
// lengths come from seed; *fed is the size word's value (that of the
// scanner for an empty line, which no piece starts).
static int32_t ScannedInPieces(std::string_view line, uint8_t seed, int32_t* fed) {
  SizeWordScan token;
  SizeWord word;
  bool empty = line.empty();
  uint32_t state = seed;
  while (!line.empty()) {
    state = state * 1103515245u + 12345u;
    size_t piece = std::min<size_t>(line.size(), 1 + (state >> 16) % (seed % 40 + 1));
    ScanSizeWord(token, line.substr(0, piece));
    FeedSizeWord(word, line.substr(0, piece), piece == line.size());
    line.remove_prefix(piece);
  }
  *fed = empty ? ScannedSizeWordValue(token) : SizeWordValue(word);
  return ScannedSizeWordValue(token);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  int32_t got = TextToInt(text), model = ModelTextToInt(text);
  FuzzCheck(got == model, "TextToInt", std::to_string(got), std::to_string(model));
  int32_t fed = 0;
  int32_t whole = TextToInt(SizeWordOf(text)), scanned = ScannedInPieces(text, bytes[0], &fed);
  FuzzCheck(scanned == whole, "size token", std::to_string(scanned), std::to_string(whole));
  FuzzCheck(fed == whole, "size word", std::to_string(fed), std::to_string(whole));
  return 0;
}
