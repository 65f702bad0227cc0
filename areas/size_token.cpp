// The size word of an entry line. The word is the run of non-spaces after
// the line's first run of spaces; a line without a space is its own word.
// It is kept short without changing what TextToInt makes of it: leading
// zeros are dropped when it would not fit, and a word too long for any
// number reads as 0.
#include "areas/size_token.h"

#include <cstring>

#include "listing/text_routines.h"

enum : uint8_t { BeforeSpace, InSpaces, InWord, PastWord };

static bool IsDigitOf(char c, bool hex) {
  if (c >= '0' && c <= '9') return true;
  return hex && ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'));
}

// Drops the zeros that lead the digits (after one sign and a '$') while a
// digit follows them: they add nothing to the value.
static void DropLeadingZeros(SizeToken& t) {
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

static void Keep(SizeToken& t, const char* bytes, size_t n) {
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

void ScanSizeToken(SizeToken& t, std::string_view piece) {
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

int32_t SizeTokenValue(const SizeToken& t) {
  if (t.TooLong) return 0;
  return TextToInt(std::string_view(t.Text, t.Length));
}
