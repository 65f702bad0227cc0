// The console: an 80-column screen in code page 437 with the 16-colour
// text palette, drawn on standard error. Writes are buffered; a failed
// flush is reported by the next write, flush or line end.
#pragma once

#include <cstdint>
#include <string_view>

using ScreenError = uint16_t;

void ScreenStart();
bool ScreenIsTerminal();
void ScreenSetColour(uint8_t colour);
// Writes the system's own text: 7 is the bell, 8 moves one column left,
// 13 and 10 move the cursor; every other byte is a glyph.
[[nodiscard]] ScreenError ScreenWrite(std::string_view text);
// Writes text that came from the host's files: every byte is a glyph,
// control bytes included, so none of it can steer the terminal.
[[nodiscard]] ScreenError ScreenWriteGlyphs(std::string_view text);
// Empties the buffer onto the console. A failure is kept: from then on
// nothing more is written and every call answers with that error.
[[nodiscard]] ScreenError ScreenFlush();
// On the way out: the colour back to the terminal's own, then a last
// flush. Safe to call after a failed write.
void ScreenFinish();
