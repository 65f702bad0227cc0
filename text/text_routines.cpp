// Text and number routines. Texts are code page 437 bytes; only 0x20 is a
// space, and case changes touch only the ASCII letters.
#include "text/text_routines.h"

#include "platform/ascii_case.h"

static bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
static char Lowered(char c) { return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

std::string TrimSpaces(std::string_view t) {
  size_t first = t.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  size_t last = t.find_last_not_of(' ');
  return std::string(t.substr(first, last - first + 1));
}

std::string TitleCase(std::string_view t) {
  std::string result(t);
  bool inWord = false;
  for (char& c : result) {
    if (c == ' ') {
      inWord = false;
    } else {
      c = inWord ? Lowered(c) : AsciiUpper(c);
      inWord = true;
    }
  }
  return result;
}

void UpperCase(std::string& t) {
  for (char& c : t) c = AsciiUpper(c);
}

std::string FieldToText(const uint8_t* field, size_t width) {
  size_t n = 0;
  while (n < width && n < MaxTextLength && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

std::string IntToText(int32_t n) { return std::to_string(n); }

// Negative values are grouped by their digits: -123456 is "-123,456".
std::string GroupThousands(int64_t v) {
  std::string digits = std::to_string(v);
  size_t signLength = v < 0 ? 1 : 0;
  std::string result;
  result.reserve(digits.size() + digits.size() / 3);
  size_t count = digits.size() - signLength;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0 && (count - i) % 3 == 0) result += ',';
    result += digits[signLength + i];
  }
  return digits.substr(0, signLength) + result;
}

static int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Hexadecimal after '$': up to eight significant digits, any number of
// leading zeros; the 32 bits are taken as a signed number.
static bool ReadHex(std::string_view t, size_t* i, uint32_t* value) {
  size_t start = *i;
  uint32_t v = 0;
  for (; *i < t.size() && HexDigitValue(t[*i]) >= 0; ++*i) {
    if (v >= 0x10000000u) return false;
    v = v * 16 + static_cast<uint32_t>(HexDigitValue(t[*i]));
  }
  *value = v;
  return *i > start;
}

static bool ReadDecimal(std::string_view t, size_t* i, uint32_t* value) {
  size_t start = *i;
  uint64_t v = 0;
  for (; *i < t.size() && t[*i] >= '0' && t[*i] <= '9'; ++*i) {
    v = v * 10 + static_cast<uint64_t>(t[*i] - '0');
    if (v > 2147483647u) return false;
  }
  *value = static_cast<uint32_t>(v);
  return *i > start;
}

// A text that is not wholly a number gives 0, trailing spaces included.
int32_t TextToInt(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  bool hex = i < t.size() && t[i] == '$';
  if (hex) ++i;
  uint32_t value = 0;
  bool valid = hex ? ReadHex(t, &i, &value) : ReadDecimal(t, &i, &value);
  if (!valid || i != t.size()) return 0;
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}
