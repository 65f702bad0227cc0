// The console screen seen from outside: standard error is put on a file, a
// pipe, /dev/full or a real pseudo-terminal, and the bytes that reach it are
// read back.
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <set>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The test runner's standard error, put back when the scope ends, whatever
// failed in between.
struct ConsoleSwap {
  // Taken while descriptor 2 still names the runner's own standard error. The copy keeps that
  // output open however often a test redirects or closes 2.
  int saved = dup(2);
  ~ConsoleSwap() {
    // This also drops what the test left on 2. For a pipe or terminal that can be the last open
    // write end, so the moment a swap ends matters to whoever reads the other side.
    dup2(saved, 2);
    close(saved);
  }
};

// An environment variable set (or removed, for nullptr) for one scope.
struct ScopedEnv {
  std::string name;
  // Empty optional means the variable was unset, which is not the same as set to an empty string,
  // so the destructor can restore either state.
  std::optional<std::string> old;
  ScopedEnv(const char* variable, const char* value) : name(variable) {
    // The value is copied into a string because the pointer from getenv may not survive the setenv
    // or unsetenv that follows.
    if (const char* was = std::getenv(variable)) old = was;
    if (value != nullptr) setenv(variable, value, 1);
    else unsetenv(variable);
  }
  ~ScopedEnv() {
    if (old) setenv(name.c_str(), old->c_str(), 1);
    else unsetenv(name.c_str());
  }
};

// Standard error on an unlinked temporary file.
struct ConsoleOnFile {
  // Declared first so that the real standard error is saved before the constructor body redirects
  // 2, and put back after the destructor body has run.
  ConsoleSwap swap;
  int fd = -1;
  ConsoleOnFile() {
    std::string name = testing::TempDir() + "screen_testXXXXXX";
    // mkstemp overwrites the six X's in place, so name holds the real path that unlink needs next.
    fd = mkstemp(name.data());
    unlink(name.c_str());
    dup2(fd, 2);
  }
  ~ConsoleOnFile() { close(fd); }
  std::string Read() const {
    std::string text;
    char chunk[4096];
    ssize_t got;
    // The descriptor shares its file offset with 2, so a plain read would move the place where the
    // screen writes next. pread leaves it alone, and starting from offset 0 makes each call return
    // the whole output so far, not just the new part.
    while ((got = pread(fd, chunk, sizeof chunk, static_cast<off_t>(text.size()))) > 0)
      text.append(chunk, static_cast<size_t>(got));
    return text;
  }
};

// Standard error on the slave side of a pseudo-terminal. Output processing
// is off unless asked for, so the master reads exactly the screen's bytes.
struct ConsoleOnTerminal {
  ConsoleSwap swap;
  int master = -1;
  int slave = -1;
  explicit ConsoleOnTerminal(bool outputProcessing = false) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    // On failure slave stays -1 and 2 is not redirected; the tests check slave before they go on.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios modes{};
    tcgetattr(slave, &modes);
    // With these flags the terminal itself turns each LF into CR LF, so the master reads bytes the
    // screen did not send.
    if (outputProcessing) modes.c_oflag |= OPOST | ONLCR;
    else modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(slave, TCSANOW, &modes);
    dup2(slave, 2);
  }
  ~ConsoleOnTerminal() {
    close(slave);
    close(master);
  }
  // What the screen has sent so far: read up to a marker (Ctrl-D, which
  // the screen never sends) that the test writes after it.
  std::string Read() const {
    // The marker goes through the slave, so it queues behind everything already written there.
    // Text still in the screen's buffer is not included. Unlike the file's Read, this one
    // consumes: the next call returns only what came later.
    if (write(slave, "\x04", 1) != 1) return "<marker not written>";
    std::string text;
    char chunk[4096];
    pollfd ready = {master, POLLIN, 0};
    // One read may deliver only part of the output, so chunks are gathered until the marker is
    // last. The empty test comes first because back() needs at least one character.
    while (text.empty() || text.back() != '\x04') {
      // After five seconds without data the partial text is returned with a note, so a lost marker
      // shows up as a failed comparison and not as a hang.
      if (poll(&ready, 1, 5000) != 1) return text + "<timed out>";
      ssize_t got = read(master, chunk, sizeof chunk);
      if (got <= 0) return text + "<read failed>";
      text.append(chunk, static_cast<size_t>(got));
    }
    text.pop_back();
    return text;
  }
};

// Expects well-formed UTF-8 and does not validate it. For E2 96 A0 the length is 3, the lead byte
// gives 2, then (2 << 6) | 0x16 = 0x96 and (0x96 << 6) | 0x20 = 0x25A0.
std::vector<uint32_t> DecodeUtf8(const std::string& text) {
  std::vector<uint32_t> points;
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<uint8_t>(text[i]);
    size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    uint32_t point = length == 1 ? byte : byte & (0x7Fu >> length);
    for (size_t k = 1; k < length && i + k < text.size(); ++k)
      point = (point << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3Fu);
    points.push_back(point);
    i += length;
  }
  return points;
}

std::string AllBytes() {
  std::string bytes;
  // The counter is an int because an eight-bit one would wrap before reaching 256. The result
  // contains a NUL, so it has to travel as a std::string with its length.
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

}  // namespace

// ---- Off a terminal: a log that reads well ----

TEST(ScreenWrite, PlainTextOffATerminal) {
  ScopedEnv term("TERM", "xterm");
  ScopedEnv locale("LC_ALL", "C.UTF-8");
  // The environment and the console are both in place before ScreenStart; the tests below keep
  // this order.
  ConsoleOnFile console;
  ScreenStart();
  EXPECT_FALSE(ScreenIsTerminal());
  ScreenSetColour(12);
  EXPECT_EQ(ScreenWrite("\xFE Bad\a\r\n"), 0);
  ScreenSetColour(14);
  // Backspaces and carriage returns are dropped, not acted on: the file gets abcdX, with nothing
  // overwritten.
  EXPECT_EQ(ScreenWrite("ab\b\bcd\rX\r\n"), 0);
  EXPECT_EQ(ScreenWrite("\xC9\xCD\xBB\n"), 0);
  EXPECT_EQ(console.Read(), "\u25A0 Bad\nabcdX\n\u2554\u2550\u2557\n");
}

TEST(ScreenWrite, FlushesAtEveryLineFeed) {
  ScopedEnv locale("LC_ALL", "C");
  ConsoleOnFile console;
  ScreenStart();
  EXPECT_EQ(ScreenWrite("one\r\ntwo"), 0);
  EXPECT_EQ(console.Read(), "one\n");
  EXPECT_EQ(ScreenFlush(), 0);
  EXPECT_EQ(console.Read(), "one\ntwo");
}

TEST(ScreenWrite, AsciiStandInsUnderTheCLocale) {
  ScopedEnv locale("LC_ALL", "C");
  ConsoleOnFile console;
  ScreenStart();
  const struct { const char* text; const char* shown; } cases[] = {
      {"\xFE Bullet", "# Bullet"},
      {"\xC9\xCD\xBB\xC8\xBC", "+=+++"},
      {"\xB3\xBA\xC4\xC5\xDA\xD9", "||-+++"},
      {"\x82\xE1\xB0\xDB\x01\x7F", "??????"},
      {"Az~ {}", "Az~ {}"},
  };
  // No case holds a line feed, so the output gathers across all of them and is compared once,
  // after the flush.
  std::string expected;
  for (const auto& c : cases) {
    EXPECT_EQ(ScreenWrite(c.text), 0);
    expected += c.shown;
  }
  // The explicit length 7 keeps the final NUL, which is drawn as a space; the six bytes before it
  // become question marks.
  EXPECT_EQ(ScreenWriteGlyphs(std::string("\a\b\n\r\x1b\x9b\0", 7)), 0);
  expected += "?????? ";
  EXPECT_EQ(ScreenFlush(), 0);
  EXPECT_EQ(console.Read(), expected);
}

TEST(ScreenWriteGlyphs, ControlBytesAreDrawnOffATerminal) {
  ScopedEnv locale("LC_ALL", "C.UTF-8");
  ConsoleOnFile console;
  ScreenStart();
  EXPECT_EQ(ScreenWriteGlyphs("\x1b[2J\a\b\r\n\x9b\x7f"), 0);
  EXPECT_EQ(console.Read(), "") << "a glyph LF is no line end: nothing flushed yet";
  EXPECT_EQ(ScreenFlush(), 0);
  EXPECT_EQ(console.Read(), "\u2190[2J\u2022\u25D8\u266A\u25D9\u00A2\u2302");
}

// Every byte is drawn as one character: 0x00 and 0xFF as spaces, all the
// others distinct, ASCII as itself, and never a control character.
TEST(ScreenWriteGlyphs, EveryByteIsOneDistinctCharacter) {
  ScopedEnv locale("LC_ALL", "C.UTF-8");
  ConsoleOnFile console;
  ScreenStart();
  EXPECT_EQ(ScreenWriteGlyphs(AllBytes()), 0);
  EXPECT_EQ(ScreenFlush(), 0);
  std::vector<uint32_t> points = DecodeUtf8(console.Read());
  // Fatal on mismatch, since the checks below index points by byte value.
  ASSERT_EQ(points.size(), 256u);
  EXPECT_EQ(points[0x00], 0x20u);
  EXPECT_EQ(points[0xFF], 0x20u);
  // Leaves out the first and last entries, the two extra spaces, so bytes 0x01 to 0xFE remain: 254
  // values, with the ordinary space at 0x20 among them.
  std::set<uint32_t> distinct(points.begin() + 1, points.end() - 1);
  EXPECT_EQ(distinct.size(), 254u);
  for (uint32_t b = 0; b < 256; ++b) {
    EXPECT_FALSE(points[b] < 0x20 || (points[b] >= 0x7F && points[b] < 0xA0)) << "byte " << b;
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(points[b], b);
    }
  }
  const struct { uint8_t byte; uint32_t point; } landmarks[] = {
      {0x01, 0x263A}, {0x03, 0x2665}, {0x0A, 0x25D9}, {0x1B, 0x2190}, {0x7F, 0x2302},
      {0x80, 0x00C7}, {0x9E, 0x20A7}, {0xB1, 0x2592}, {0xC9, 0x2554}, {0xCD, 0x2550},
      {0xDB, 0x2588}, {0xE0, 0x03B1}, {0xE1, 0x00DF}, {0xFC, 0x207F}, {0xFE, 0x25A0},
  };
  for (const auto& l : landmarks) EXPECT_EQ(points[l.byte], l.point) << "byte " << int(l.byte);
}

// ---- Failed writes ----

TEST(ScreenFlush, AFailedFlushIsRemembered) {
  ScopedEnv locale("LC_ALL", "C");
  ConsoleOnFile later;
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  // Writes to /dev/full fail for lack of space. The swap inside later has already saved the real
  // standard error, so moving 2 again does no harm.
  dup2(full, 2);
  close(full);
  ScreenStart();
  EXPECT_EQ(ScreenWrite("abc"), 0) << "buffered, not yet written";
  EXPECT_EQ(ScreenFlush(), 101);
  dup2(later.fd, 2);  // a console that would take the bytes now
  EXPECT_EQ(ScreenWrite("more\r\n"), 101);
  EXPECT_EQ(ScreenWriteGlyphs("more"), 101);
  EXPECT_EQ(ScreenFlush(), 101);
  ScreenFinish();
  // The failed "abc" is not retried either, even though 2 now points at a file that would accept
  // it.
  EXPECT_EQ(later.Read(), "");
}

TEST(ScreenWrite, LineEndReportsAFullDevice) {
  ConsoleSwap swap;
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  dup2(full, 2);
  close(full);
  ScreenStart();
  // The line feed forces the flush, so the error comes from ScreenWrite itself and not from a
  // later ScreenFlush.
  EXPECT_EQ(ScreenWrite("abc\r\n"), 101);
}

TEST(ScreenWrite, ClosedConsoleIsAnInvalidHandle) {
  ConsoleSwap swap;
  close(2);
  ScreenStart();
  EXPECT_FALSE(ScreenIsTerminal());
  // A closed descriptor has its own code, 6, distinct from the 101 of a failed write to a full
  // device.
  EXPECT_EQ(ScreenWrite("x\r\n"), 6);
  ScreenFinish();
}

// ---- The buffer ----

TEST(ScreenFlush, AFullBufferGoesOutWhole) {
  ScopedEnv locale("LC_ALL", "C.UTF-8");
  ConsoleOnFile console;
  ScreenStart();
  std::string bullets(5000, '\xFE');
  EXPECT_EQ(ScreenWrite(bullets), 0);
  size_t early = console.Read().size();
  EXPECT_GT(early, 0u) << "a full buffer is flushed without a line end";
  // Each bullet takes three bytes in UTF-8, so 5000 make 15000. Something in between must have
  // arrived by now, without fixing the buffer's exact size.
  EXPECT_LT(early, 15000u);
  EXPECT_EQ(ScreenFlush(), 0);
  std::string expected;
  for (int i = 0; i < 5000; ++i) expected += "\u25A0";
  EXPECT_EQ(console.Read(), expected);
}

// A console another program left non-blocking: a full pipe is waited for,
// not reported as an error.
TEST(ScreenFlush, WaitsForANonBlockingConsole) {
  ScopedEnv locale("LC_ALL", "C");
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // The flag belongs to the open pipe end, so it still holds after dup2 puts that end on 2. A
  // write to the full pipe then fails at once instead of blocking.
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  size_t received = 0;
  std::thread reader([&] {
    usleep(20000);  // let the pipe fill first
    char chunk[4096];
    ssize_t got;
    while ((got = read(ends[0], chunk, sizeof chunk)) > 0) received += static_cast<size_t>(got);
  });
  {
    ConsoleSwap swap;
    dup2(ends[1], 2);
    // Leaves 2 as the only write end. With this one still open the reader would never see the end
    // of the pipe and join would hang.
    close(ends[1]);
    ScreenStart();
    std::string line(999, 'x');
    line += '\n';
    ScreenError error = 0;
    // Sends 300 lines of 1000 bytes, far more than a Linux pipe holds by default, so the writer is
    // bound to meet a full pipe.
    for (int i = 0; i < 300 && error == 0; ++i) error = ScreenWrite(line);
    EXPECT_EQ(error, 0);
  }  // the pipe's last writer closes here and the reader sees its end
  // The reader thread alone updates received, so the count may be read only after the join.
  reader.join();
  close(ends[0]);
  EXPECT_EQ(received, 300u * 1000u);
}

// ---- On a terminal ----

TEST(ScreenStart, ATerminalNeedsATermThatIsNotDumb) {
  ScopedEnv locale("LC_ALL", "C");
  ConsoleOnTerminal terminal;
  ASSERT_GE(terminal.slave, 0);
  // Descriptor 2 is a real terminal in all four cases; TERM alone decides. Where it is refused,
  // colour, bell and carriage return vanish just as they do for a file.
  const struct { const char* term; bool isTerminal; const char* shown; } cases[] = {
      {"xterm", true, "\x1b[91ma\a\r\n"},
      {"dumb", false, "a\n"},
      {"", false, "a\n"},
      {nullptr, false, "a\n"},
  };
  for (const auto& c : cases) {
    ScopedEnv term("TERM", c.term);
    ScreenStart();
    EXPECT_EQ(ScreenIsTerminal(), c.isTerminal) << (c.term ? c.term : "unset");
    ScreenSetColour(12);
    EXPECT_EQ(ScreenWrite("a\a\r\n"), 0);
    EXPECT_EQ(terminal.Read(), c.shown) << (c.term ? c.term : "unset");
  }
}

TEST(ScreenSetColour, ForegroundCodesOfThePalette) {
  ScopedEnv term("TERM", "xterm");
  ScopedEnv locale("LC_ALL", "C");
  ConsoleOnTerminal terminal;
  ASSERT_GE(terminal.slave, 0);
  ScreenStart();
  // Indexed by palette number. Blue and red trade places against the ANSI order (1 gives 34, 4
  // gives 31), the bright half starts at 90, and 7 gives 39, the terminal's default foreground,
  // not 37.
  const int codes[16] = {30, 34, 32, 36, 31, 35, 33, 39, 90, 94, 92, 96, 91, 95, 93, 97};
  std::string expected;
  for (uint8_t colour = 0; colour < 16; ++colour) {
    ScreenSetColour(colour);
    EXPECT_EQ(ScreenWrite("x"), 0);
    expected += "\x1b[" + std::to_string(codes[colour]) + "mx";
  }
  ScreenFinish();
  EXPECT_EQ(terminal.Read(), expected + "\x1b[39m");
}

// A colour is sent only when a glyph is drawn in it and the terminal does
// not already show it; the way out puts the terminal's own colour back.
TEST(ScreenSetColour, SentOnlyWhenAGlyphNeedsIt) {
  ScopedEnv term("TERM", "xterm");
  ScopedEnv locale("LC_ALL", "C");
  ConsoleOnTerminal terminal;
  ASSERT_GE(terminal.slave, 0);
  ScreenStart();
  ScreenSetColour(12);
  EXPECT_EQ(ScreenWrite("E"), 0);
  ScreenSetColour(12);
  EXPECT_EQ(ScreenWrite("r"), 0);
  // Only a line end follows, so no code is sent for 7. Likewise 14 is replaced by 11 before
  // anything is drawn, and 5 is never used; the closing 39 is there because the terminal still
  // shows 11.
  ScreenSetColour(7);
  EXPECT_EQ(ScreenWrite("\r\n"), 0);
  ScreenSetColour(14);
  ScreenSetColour(11);
  EXPECT_EQ(ScreenWrite("x\a\b"), 0);
  ScreenSetColour(5);
  ScreenFinish();
  EXPECT_EQ(terminal.Read(), "\x1b[91mEr\r\n\x1b[96mx\a\b\x1b[39m");
}

TEST(ScreenFinish, LeavesTheDefaultColourAlone) {
  ScopedEnv term("TERM", "xterm");
  ScopedEnv locale("LC_ALL", "C");
  ConsoleOnTerminal terminal;
  ASSERT_GE(terminal.slave, 0);
  ScreenStart();
  EXPECT_EQ(ScreenWrite("a"), 0);
  ScreenSetColour(12);  // never drawn in, so never sent
  ScreenFinish();
  EXPECT_EQ(terminal.Read(), "a");
}

TEST(ScreenWrite, NewRowAfterTheEightiethColumn) {
  ScopedEnv term("TERM", "xterm");
  ScopedEnv locale("LC_ALL", "C");
  ConsoleOnTerminal terminal;
  ASSERT_GE(terminal.slave, 0);
  const std::string rule(80, '-');
  // The line end is sent as soon as column 80 is filled, so a full rule followed by its own CR LF
  // leaves an empty row. Carriage return and backspace move the count: "ab\b" leaves column 1, and
  // 79 more glyphs fill the row. After the wrap the column is 0, so the backspace in the last case
  // is dropped.
  const struct { std::string text; std::string shown; } cases[] = {
      {rule + "\r\n", rule + "\r\n\r\n"},
      {std::string(85, 'a'), std::string(80, 'a') + "\r\n" + std::string(5, 'a')},
      {"abc\r" + rule, "abc\r" + rule + "\r\n"},
      {"ab\b" + std::string(79, 'c'), "ab\b" + std::string(79, 'c') + "\r\n"},
      {std::string(80, 'x') + "\b", std::string(80, 'x') + "\r\n"},
  };
  for (const auto& c : cases) {
    ScreenStart();
    EXPECT_EQ(ScreenWrite(c.text), 0);
    ScreenFinish();
    EXPECT_EQ(terminal.Read(), c.shown) << c.text;
  }
}

TEST(ScreenWriteGlyphs, CountTowardsTheRow) {
  ScopedEnv term("TERM", "xterm");
  ScopedEnv locale("LC_ALL", "C.UTF-8");
  ConsoleOnTerminal terminal;
  ASSERT_GE(terminal.slave, 0);
  ScreenStart();
  // 78 dots and two glyphs make 80, so the third glyph starts the new row. A glyph counts as one
  // column although it is three bytes in UTF-8.
  EXPECT_EQ(ScreenWrite(std::string(78, '.')), 0);
  EXPECT_EQ(ScreenWriteGlyphs("\xC9\xCD\xBB"), 0);
  ScreenFinish();
  EXPECT_EQ(terminal.Read(), std::string(78, '.') + "\u2554\u2550\r\n\u2557");
}

TEST(ScreenWrite, BackspaceStopsAtTheFirstColumn) {
  ScopedEnv term("TERM", "xterm");
  ScopedEnv locale("LC_ALL", "C");
  ConsoleOnTerminal terminal;
  ASSERT_GE(terminal.slave, 0);
  // In the last case two backspaces bring the column from 2 to 0, the c makes it 1, the next
  // backspace returns it to 0 and the final one is dropped.
  const struct { const char* text; const char* shown; } cases[] = {
      {"ab\b\b\b", "ab\b\b"},
      {"\b", ""},
      {"abc\r\b", "abc\r"},
      {"ab\b\bc\b\b", "ab\b\bc\b"},
  };
  for (const auto& c : cases) {
    ScreenStart();
    EXPECT_EQ(ScreenWrite(c.text), 0);
    ScreenFinish();
    EXPECT_EQ(terminal.Read(), c.shown) << c.text;
  }
}

// Where the tty turns LF into CR LF the cursor is back in the first column,
// so a backspace right after has nowhere to go.
TEST(ScreenWrite, LineFeedReturnsWhereTheTerminalDoes) {
  ScopedEnv term("TERM", "xterm");
  ScopedEnv locale("LC_ALL", "C");
  const struct { bool outputProcessing; const char* shown; } cases[] = {
      {true, "ab\r\n"},
      {false, "ab\n\b"},
  };
  for (const auto& c : cases) {
    // A new terminal for each case, because its output mode has to be set before ScreenStart.
    ConsoleOnTerminal terminal(c.outputProcessing);
    ASSERT_GE(terminal.slave, 0);
    ScreenStart();
    EXPECT_EQ(ScreenWrite("ab\n\b"), 0);
    ScreenFinish();
    EXPECT_EQ(terminal.Read(), c.shown) << c.outputProcessing;
  }
}

TEST(ScreenWriteGlyphs, NothingSteersTheTerminal) {
  ScopedEnv term("TERM", "xterm");
  const struct { const char* locale; const char* shown; } cases[] = {
      {"C.UTF-8", "\u2190[2J\u2022\u25D8\u266A\u25D9\u00A2"},
      {"C", "?[2J?????"},
  };
  for (const auto& c : cases) {
    ScopedEnv locale("LC_ALL", c.locale);
    ConsoleOnTerminal terminal;
    ASSERT_GE(terminal.slave, 0);
    ScreenStart();
    // Sent raw, ESC [2J would clear the display, and 0x9B is the one-byte form of ESC [. As glyphs
    // they only take up columns.
    EXPECT_EQ(ScreenWriteGlyphs("\x1b[2J\a\b\r\n\x9b"), 0);
    ScreenFinish();
    EXPECT_EQ(terminal.Read(), c.shown) << c.locale;
  }
}
