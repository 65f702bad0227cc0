// The console on standard error: an 80-column code page 437 screen drawn
// with SGR colours and UTF-8 (or ASCII stand-ins) on a terminal, and as
// plain text in a log. Output goes through one fixed buffer.
#include "platform/screen.h"

#include "platform/code_page_437.h"
#include "platform/common/screen_buffer.h"
#include "platform/posix/errors.h"
#include "platform/posix/console_device.h"
#include "platform/posix/signal_pending.h"
#include "platform/posix/text_encoding.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// Where the terminal cannot show UTF-8: ASCII as itself, the box-drawing
// set by its shape, the bullet 0xFE as '#', anything else as '?'.
static constexpr char AsciiStandIn(uint16_t point) {
  if (point >= 0x20 && point <= 0x7E) return static_cast<char>(point);
  if (point == 0x2500) return '-';
  if (point == 0x2550) return '=';
  if (point == 0x2502 || point == 0x2551) return '|';
  if (point >= 0x2500 && point <= 0x257F) return '+';
  if (point == 0x25A0) return '#';
  return '?';
}

static constexpr std::array<Glyph, 256> GlyphTable(bool utf8) {
  std::array<Glyph, 256> table{};
  for (size_t byte = 0; byte < table.size(); ++byte) {
    uint16_t point = kCodePage437[byte];
    table[byte] = utf8 ? Utf8Glyph(point) : Glyph{{AsciiStandIn(point), 0, 0}, 1};
  }
  return table;
}

static constexpr std::array<Glyph, 256> kUtf8Glyphs = GlyphTable(true);
static constexpr std::array<Glyph, 256> kAsciiGlyphs = GlyphTable(false);

static constexpr int kConsole = 2;
static constexpr size_t kBufferSize = 4096;
// The most one step puts into the buffer: a colour change, a three-byte
// glyph and the CR LF of a full row.
static constexpr size_t kLargestStep = 16;
static constexpr uint8_t kWidth = 80;
static constexpr uint8_t kDefaultSgr = 39;

// The screen's whole state, owned by this file. `column` counts the glyphs
// drawn on the current row (0: the cursor is in the first column).
struct ScreenState {
  char buffer[kBufferSize];
  size_t used;
  bool terminal;
  bool lineFeedReturns;  // the tty turns LF into CR LF (ONLCR)
  const Glyph* glyphs;
  uint8_t wantedSgr;
  uint8_t shownSgr;
  uint8_t column;
  bool abandoned;       // a break came while the console would take nothing
};

static ScreenState screen = {{}, 0, false, false, kAsciiGlyphs.data(), kDefaultSgr, kDefaultSgr,
                             0, false};

// The DOS palette orders its colour bits blue-green-red, ANSI red-green-
// blue; colour 7 is the terminal's own default foreground.
static uint8_t SgrForColour(uint8_t colour) {
  colour &= 0x0F;
  if (colour == 7) return kDefaultSgr;
  uint8_t bits = static_cast<uint8_t>(((colour & 1) << 2) | (colour & 2) | ((colour & 4) >> 2));
  return static_cast<uint8_t>((colour < 8 ? 30 : 90) + bits);
}

// Colours, the bell and the 80-column rows are for a terminal that can take
// escape sequences; a log, a pipe or a "dumb" terminal gets plain text.
static bool TerminalWanted() {
  const char* term = std::getenv("TERM");
  return isatty(kConsole) == 1 && term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

// On the DOS screen LF only moves down; a tty with ONLCR also returns to
// the first column, and the column kept here must follow the real cursor.
static bool LineFeedReturns() {
  termios modes{};
  if (tcgetattr(kConsole, &modes) != 0) return false;
  return (modes.c_oflag & OPOST) != 0 && (modes.c_oflag & ONLCR) != 0;
}

// A console left non-blocking by another program sharing it: wait until it
// takes bytes again instead of failing.
static bool WaitUntilWritable() {
  pollfd console = {kConsole, POLLOUT, 0};
  return poll(&console, 1, -1) >= 0 || errno == EINTR;
}

static ScreenError WriteBuffer() {
  size_t done = 0;
  while (done < screen.used) {
    ssize_t written = write(kConsole, screen.buffer + done, screen.used - done);
    if (written > 0) {
      done += static_cast<size_t>(written);
      continue;
    }
    // A console nobody reads must not keep the run (and its lock) alive
    // after a break or a termination signal: what is left is dropped.
    if (written < 0 && errno == EINTR && HostSignalPending()) {
      screen.abandoned = true;
      return 0;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN && WaitUntilWritable()) continue;
    // A write that stores nothing without saying why is a full device.
    return DosErrorFromErrno(written == 0 ? ENOSPC : errno, ErrnoSite::Write);
  }
  return 0;
}

// The buffer onto the console (platform/common/screen_buffer.cpp keeps a
// failure); after a break while the console took nothing, dropped.
ScreenError ScreenWriteOut() {
  ScreenError error = screen.abandoned ? 0 : WriteBuffer();
  screen.used = 0;
  return error;
}

bool ScreenBufferNearlyFull() { return screen.used + kLargestStep > kBufferSize; }

static void Put(const char* bytes, size_t count) {
  std::memcpy(screen.buffer + screen.used, bytes, count);
  screen.used += count;
}

static void ShowColour() {
  uint8_t sgr = screen.wantedSgr;
  if (sgr == screen.shownSgr) return;
  const char code[5] = {'\x1b', '[', static_cast<char>('0' + sgr / 10), static_cast<char>('0' + sgr % 10), 'm'};
  Put(code, sizeof code);
  screen.shownSgr = sgr;
}

// Draws one byte as its code page 437 character. On a terminal the row
// ends after the 80th column, as on an 80-column screen of any width.
ScreenError ScreenDrawGlyph(uint8_t byte) {
  if (ScreenError error = MakeScreenRoom()) return error;
  const Glyph& glyph = screen.glyphs[byte];
  if (screen.terminal) ShowColour();
  Put(glyph.bytes, glyph.length);
  if (screen.terminal && ++screen.column == kWidth) {
    Put("\r\n", 2);
    screen.column = 0;
  }
  return 0;
}

// The bell, the backspace and CR steer only a terminal; a log gets none
// of them. A backspace never leaves the first column.
ScreenError ScreenSteer(uint8_t byte) {
  char code = static_cast<char>(byte);
  if (!screen.terminal || (code == '\b' && screen.column == 0)) return 0;
  if (ScreenError error = MakeScreenRoom()) return error;
  Put(&code, 1);
  if (code == '\b') --screen.column;
  if (code == '\r') screen.column = 0;
  return 0;
}

ScreenError ScreenLineFeed() {
  if (ScreenError error = MakeScreenRoom()) return error;
  Put("\n", 1);
  if (screen.lineFeedReturns) screen.column = 0;
  return ScreenFlush();
}

void ScreenStart() {
  screen.terminal = TerminalWanted();
  screen.lineFeedReturns = screen.terminal && LineFeedReturns();
  screen.glyphs = LocaleIsUtf8() ? kUtf8Glyphs.data() : kAsciiGlyphs.data();
  screen.used = 0;
  screen.column = 0;
  screen.wantedSgr = kDefaultSgr;
  screen.shownSgr = kDefaultSgr;
  ScreenClearFailure();
}

bool ScreenIsTerminal() { return screen.terminal; }

const Glyph* ScreenGlyphs() { return screen.glyphs; }

void ScreenSetColour(uint8_t colour) { screen.wantedSgr = SgrForColour(colour); }

void ScreenFinish() {
  if (ScreenFailure() != 0 || screen.abandoned) return;
  if (screen.shownSgr != kDefaultSgr && MakeScreenRoom() == 0) {
    Put("\x1b[39m", 5);
    screen.shownSgr = kDefaultSgr;
  }
  (void)ScreenFlush();
}
