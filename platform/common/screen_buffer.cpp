// The console's buffering, the same on every system: the kept failure, the
// room before each step, and the bytes of the system's own text (7 the
// bell, 8 one column left, 13 and 10 the cursor, every other a glyph) and
// of the host's (every byte a glyph) handed to the screen's steps.
#include "platform/common/screen_buffer.h"

static ScreenError Failure = 0;  // owned here

ScreenError ScreenFailure() { return Failure; }

void ScreenClearFailure() { Failure = 0; }

ScreenError ScreenFlush() {
  if (Failure != 0) return Failure;
  Failure = ScreenWriteOut();
  return Failure;
}

ScreenError MakeScreenRoom() {
  if (Failure != 0) return Failure;
  return ScreenBufferNearlyFull() ? ScreenFlush() : 0;
}

[[nodiscard]] static ScreenError WriteSystemByte(uint8_t byte) {
  switch (byte) {
    case 7: case 8: case 13: return ScreenSteer(byte);
    case 10: return ScreenLineFeed();
    default: return ScreenDrawGlyph(byte);
  }
}

ScreenError ScreenWrite(std::string_view text) {
  if (Failure != 0) return Failure;
  for (char c : text) {
    if (ScreenError error = WriteSystemByte(static_cast<uint8_t>(c))) return error;
  }
  return 0;
}

ScreenError ScreenWriteGlyphs(std::string_view text) {
  if (Failure != 0) return Failure;
  for (char c : text) {
    if (ScreenError error = ScreenDrawGlyph(static_cast<uint8_t>(c))) return error;
  }
  return 0;
}

