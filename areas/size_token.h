// The size of a file entry: the second space-separated word of its line,
// found as the line's bytes pass, so that a line of any length costs no
// more memory than a short one.
#pragma once

#include <cstdint>
#include <string_view>

struct SizeToken {
  uint8_t State = 0;    // before the first space, in the spaces after it, in the word, past it
  uint8_t Length = 0;   // of Text
  bool TooLong = false; // longer than any number can be
  char Text[15] = {};   // the word so far
};

// Feeds the next bytes of the entry line.
void ScanSizeToken(SizeToken& token, std::string_view bytes);
// The value of the word of a whole line, as TextToInt reads it.
int32_t SizeTokenValue(const SizeToken& token);
