// The size of a file entry: the second space-separated word of its line,
// found as the line's bytes pass, so that a line of any length costs no
// more memory than a short one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct SizeWordScan {
  uint8_t State = 0;    // before the first space, in the spaces after it, in the word, past it
  uint8_t Length = 0;   // of Text
  bool TooLong = false; // longer than any number can be
  char Text[15] = {};   // the word so far
};

// Feeds the next bytes of the entry line.
void ScanSizeWord(SizeWordScan& scan, std::string_view bytes);
// The value of the word of a whole line, as TextToInt reads it.
int32_t ScannedSizeWordValue(const SizeWordScan& scan);

// The size word of an entry line as the line's pieces pass. The usual
// line's word stands in its first 32 bytes and is found there at once; the
// first bytes are gathered when the line starts near the end of a buffer
// and goes on in the next. Any other line goes through ScanSizeWord.
struct SizeWord {
  bool Known = false;      // Value holds the word's value
  bool Streaming = false;  // the word is beyond the first 32 bytes: Scan finds it
  uint8_t HeadLength = 0;
  int32_t Value = 0;
  char Head[32];           // the line's first bytes, while they are gathered
  SizeWordScan Scan;
};

// Feeds the next piece of the line (the first piece first); lineEnds: the
// line ends after it.
void FeedSizeWord(SizeWord& word, std::string_view piece, bool lineEnds);
// The word's value once the piece that ends the line has been fed.
int32_t SizeWordValue(const SizeWord& word);
// The size word of a whole line of length bytes, looked for in its first
// 32 bytes alone: line[0..32) must be readable, the line's own bytes and,
// for a shorter line, whatever follows it, which is never looked at. False
// when the word need not end within them (a long first word, many
// spaces): the line then goes through FeedSizeWord.
bool SizeWordInFirst32(const char* line, size_t length, int32_t* value);
// Ready for the next line: only the state is cleared, not the gathered
// bytes, since this runs once per entry.
inline void ClearSizeWord(SizeWord& word) {
  word.Known = word.Streaming = false;
  word.HeadLength = 0;
}
