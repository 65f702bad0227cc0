// The console on standard error, on Windows: a console window takes the
// DOS colour numbers and UTF-16 text as they are; a pipe gets the same
// plain UTF-8 text as the Linux build, for the program that reads it; a
// file on the disk (a log) gets the plain text as DOS wrote a redirected
// console, code page 437 with CR LF line ends, the form of the master list
// itself, which type, more and the DOS editors show right and which the
// report on standard output and cmd's own lines can be appended to.
// Output goes through one buffer. What stands in for the Linux calls:
//   isatty(2)              GetConsoleScreenBufferInfo succeeds
//   SGR colour sequences   SetConsoleTextAttribute, background kept
//   write(2) of UTF-8      WriteConsoleW of the code page 437 glyphs; the
//                          console itself rings the bell, backs up, wraps
//   write(2) off a tty     WriteFile of UTF-8 into a pipe, as on Linux, or
//                          of code page 437 and CR LF into a file
#include "platform/screen.h"

#include <windows.h>

#include <cstddef>
#include <cstring>

#include "platform/code_page_437.h"
#include "platform/common/screen_buffer.h"
#include "platform/dos_files.h"
#include "platform/win32/win32_support.h"

static constexpr size_t kBufferSize = 4096;
// The most one step puts into the buffer: a three-byte glyph.
static constexpr size_t kLargestStep = 4;

// The screen's whole state, owned by this file. On a console the buffer
// holds UTF-16 units, elsewhere bytes.
struct ScreenState {
  HANDLE handle;
  bool console;
  bool dosText;  // a file on the disk: code page 437, CR LF
  wchar_t units[kBufferSize];
  char bytes[kBufferSize];
  size_t used;
  WORD foundAttributes;  // the console's colours when the run began
  WORD wantedColour;     // DOS colour 0-15
  WORD shownColour;
};

// Standard error from the start, so that a write before ScreenStart goes
// where it would on Linux (plain text, as off a console).
static ScreenState screen = {GetStdHandle(STD_ERROR_HANDLE), false, false, {}, {}, 0, 7, 7, 7};

static BOOL WriteFrom(size_t start, DWORD* written) {
  auto count = static_cast<DWORD>(screen.used - start);
  if (screen.console) {
    return WriteConsoleW(screen.handle, screen.units + start, count, written, nullptr);
  }
  return WriteFile(screen.handle, screen.bytes + start, count, written, nullptr);
}

// Writes what the buffer holds; a call that stores nothing without saying
// why is a full device, as on Linux.
[[nodiscard]] static ScreenError WriteBuffer() {
  size_t done = 0;
  while (done < screen.used) {
    DWORD written = 0;
    if (!WriteFrom(done, &written)) return DosErrorFromWin32(GetLastError(), Win32Site::Write);
    if (written == 0) return DosDiskFull;
    done += written;
  }
  return 0;
}

// The buffer onto the console (platform/common/screen_buffer.cpp keeps a
// failure).
ScreenError ScreenWriteOut() {
  ScreenError error = WriteBuffer();
  screen.used = 0;
  return error;
}

bool ScreenBufferNearlyFull() { return screen.used + kLargestStep > kBufferSize; }

static void PutUnit(wchar_t unit) { screen.units[screen.used++] = unit; }

static void PutUtf8(uint16_t point) {
  const Glyph glyph = Utf8Glyph(point);
  std::memcpy(screen.bytes + screen.used, glyph.bytes, glyph.length);
  screen.used += glyph.length;
}

// The colour of the console changes for the text written after it, so
// what is buffered goes out first. The background stays as found.
[[nodiscard]] static ScreenError ShowColour() {
  if (screen.wantedColour == screen.shownColour) return 0;
  if (ScreenError error = ScreenFlush()) return error;
  WORD attributes = static_cast<WORD>((screen.foundAttributes & 0xFFF0) | screen.wantedColour);
  SetConsoleTextAttribute(screen.handle, attributes);
  screen.shownColour = screen.wantedColour;
  return 0;
}

ScreenError ScreenDrawGlyph(uint8_t byte) {
  if (ScreenError error = MakeScreenRoom()) return error;
  if (screen.dosText) {  // a control byte of the host's text would steer what shows the log
    screen.bytes[screen.used++] = static_cast<char>(byte < 0x20 ? '?' : byte);
    return 0;
  }
  if (!screen.console) {
    PutUtf8(kCodePage437[byte]);
    return 0;
  }
  if (ScreenError error = ShowColour()) return error;
  PutUnit(static_cast<wchar_t>(kCodePage437[byte]));
  return 0;
}

// The bell, the backspace and CR steer only a console, which does each
// itself (a backspace never leaves the first column); a log gets none.
ScreenError ScreenSteer(uint8_t code) {
  if (!screen.console) return 0;
  if (ScreenError error = MakeScreenRoom()) return error;
  PutUnit(static_cast<wchar_t>(code));
  return 0;
}

ScreenError ScreenLineFeed() {
  if (ScreenError error = MakeScreenRoom()) return error;
  if (screen.console) {
    PutUnit(L'\n');
  } else {
    if (screen.dosText) screen.bytes[screen.used++] = '\r';
    screen.bytes[screen.used++] = '\n';
  }
  return ScreenFlush();
}

void ScreenStart() {
  screen.handle = GetStdHandle(STD_ERROR_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  screen.console = GetConsoleScreenBufferInfo(screen.handle, &info) != 0;
  screen.dosText = !screen.console && GetFileType(screen.handle) == FILE_TYPE_DISK;
  screen.foundAttributes = screen.console ? info.wAttributes : 7;
  screen.wantedColour = screen.shownColour = screen.foundAttributes & 0x0F;
  screen.used = 0;
  ScreenClearFailure();
}

bool ScreenIsTerminal() { return screen.console; }

void ScreenSetColour(uint8_t colour) { screen.wantedColour = colour & 0x0F; }

void ScreenFinish() {
  if (ScreenFailure() != 0) return;
  if (ScreenFlush() != 0 || !screen.console) return;
  if (screen.shownColour != (screen.foundAttributes & 0x0F)) {
    SetConsoleTextAttribute(screen.handle, screen.foundAttributes);
    screen.shownColour = screen.foundAttributes & 0x0F;
  }
}
