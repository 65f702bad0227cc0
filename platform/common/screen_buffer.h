// The console's buffering as both screens share it: a failed flush is kept,
// room is made before each step, and the system's own text and the host's
// glyphs go byte by byte to the steps each screen gives (platform/posix/
// screen.cpp, platform/win32/screen.cpp). Written once, in
// platform/common/screen_buffer.cpp.
#pragma once

#include <cstdint>

#include "platform/screen.h"

// Each screen's steps.
// Writes what the buffer holds and empties it; 0 or the DOS error.
[[nodiscard]] ScreenError ScreenWriteOut();
// True when the buffer has no room for the largest step.
bool ScreenBufferNearlyFull();
[[nodiscard]] ScreenError ScreenDrawGlyph(uint8_t byte);
// The bell (7), the backspace (8) or CR (13).
[[nodiscard]] ScreenError ScreenSteer(uint8_t code);
[[nodiscard]] ScreenError ScreenLineFeed();

// The error of the flush that failed; 0 while none has.
ScreenError ScreenFailure();
void ScreenClearFailure();
// Room for one step, flushing first where the buffer is nearly full.
[[nodiscard]] ScreenError MakeScreenRoom();
