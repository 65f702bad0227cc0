// Code page 437 to UTF-8 and back, and the locale's codeset.
#include "platform/posix/text_encoding.h"

#include <langinfo.h>
#include <strings.h>

#include <clocale>
#include <cstdint>
#include <cstring>

#include "platform/code_page_437.h"

// Asks the user's locale for its codeset and puts the C locale back, so no
// other routine's view of characters changes with the user's settings.
bool LocaleIsUtf8() {
  const char* before = std::setlocale(LC_CTYPE, nullptr);
  char saved[64] = "C";
  if (before != nullptr && std::strlen(before) < sizeof saved) std::strcpy(saved, before);
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
  }
  std::setlocale(LC_CTYPE, saved);
  return utf8;
}

std::string Utf8FromCodePage437(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (char c : text) {
    Glyph glyph = Utf8Glyph(NameCharacter(static_cast<uint8_t>(c)));
    utf8.append(glyph.bytes, glyph.length);
  }
  return utf8;
}

// The length of the UTF-8 sequence that starts with byte lead; 0 when no
// sequence starts so.
static size_t SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The character at text[i], or 0xFFFD (which the code page lacks) for a
// sequence that is cut short, malformed or overlong; *length is what it
// took.
static uint32_t DecodeAt(std::string_view text, size_t i, size_t* length) {
  auto lead = static_cast<uint8_t>(text[i]);
  size_t n = SequenceLength(lead);
  *length = 1;
  if (n == 0 || i + n > text.size()) return 0xFFFD;
  if (n == 1) return lead;
  uint32_t point = lead & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    auto next = static_cast<uint8_t>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0xFFFD;
    point = (point << 6) | (next & 0x3F);
  }
  *length = n;
  static constexpr uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
  return point < Least[n] ? 0xFFFD : point;  // an overlong form hides another character
}

std::string CodePage437FromUtf8(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t length = 1;
    bytes.push_back(NameByte(DecodeAt(text, i, &length)));
    i += length;
  }
  return bytes;
}
