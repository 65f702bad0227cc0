// The size word of an entry line. The word is the run of non-spaces after
// the line's first run of spaces; a line without a space is its own word.
// It is kept short without changing what TextToInt makes of it: leading
// zeros fold into one, and a word too long for any number reads as 0.
#include "areas/size_token.h"

#include "listing/text_routines.h"

enum : uint8_t { BeforeSpace, InSpaces, InWord, PastWord };

static bool IsDigitOf(char c, bool hex) {
  if (c >= '0' && c <= '9') return true;
  return hex && ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'));
}

// Where the digits start: after one sign and a '$'.
static uint8_t DigitsStart(const SizeToken& t, bool* hex) {
  uint8_t i = (t.Length > 0 && (t.Text[0] == '+' || t.Text[0] == '-')) ? 1 : 0;
  *hex = i < t.Length && t.Text[i] == '$';
  return *hex ? i + 1 : i;
}

static void Keep(SizeToken& t, char c) {
  bool hex = false;
  uint8_t digits = DigitsStart(t, &hex);
  if (t.Length == digits + 1 && t.Text[digits] == '0' && IsDigitOf(c, hex)) {
    t.Text[digits] = c;  // a leading zero adds nothing to the value
  } else if (t.Length < sizeof t.Text) {
    t.Text[t.Length++] = c;
  } else {
    t.TooLong = true;
  }
}

static void Restart(SizeToken& t) {
  t.Length = 0;
  t.TooLong = false;
}

void ScanSizeToken(SizeToken& t, std::string_view bytes) {
  for (char c : bytes) {
    if (t.State == PastWord) return;
    bool space = c == ' ';
    if (t.State == BeforeSpace && space) {
      Restart(t);
      t.State = InSpaces;
    } else if (t.State == InSpaces && !space) {
      t.State = InWord;
      Keep(t, c);
    } else if (t.State == InWord && space) {
      t.State = PastWord;
    } else if (!space) {
      Keep(t, c);
    }
  }
}

int32_t SizeTokenValue(const SizeToken& t) {
  if (t.TooLong) return 0;
  return TextToInt(std::string_view(t.Text, t.Length));
}
