// Console reporting. Every write is checked: a failed one ends the run with
// the I/O error report, and a break that arrived meanwhile ends it after
// the write, as the break key did after a DOS console write.
#include "console/console.h"

#include <cstdio>
#include <string>

#include "platform/dos_files.h"
#include "platform/host.h"
#include "platform/screen.h"

void ConsoleStart() { ScreenStart(); }

// The colour the next text is drawn in, owned here: a row that comes and
// goes (the wait for a held file) puts it back as it found it.
static uint8_t ColourInForce = ColourNormal;

void SetColour(uint8_t colour) {
  ColourInForce = colour;
  ScreenSetColour(colour);
}

// Set once the list is in place, owned here: from then on the run has
// completed whatever the console does.
static bool RunCompleted = false;

static void Checked(ScreenError e) {
  if (e != 0 && !RunCompleted) IoErrorReport(e, "console output");
  HostCheckBreak();
}

void ConsoleRunCompleted() {
  RunCompleted = true;
  HostRunCompleted();
}

// Whether the cursor stands at the start of a row, for the I/O error
// report; owned here.
static bool AtRowStart = true;

void ConsoleWrite(std::string_view text) {
  if (!text.empty()) AtRowStart = text.ends_with('\n');
  Checked(ScreenWrite(text));
}

void ConsoleLineEnd() {
  AtRowStart = true;
  Checked(ScreenWrite("\r\n"));
}
void ConsoleWriteInt(int32_t n) { ConsoleWrite(std::to_string(n)); }
void ConsoleWriteHostText(std::string_view text) {
  if (!text.empty()) AtRowStart = false;  // host text never ends a row
  Checked(ScreenWriteGlyphs(text));
}

void ConsoleWriteLine(std::string_view text) {
  ConsoleWrite(text);
  ConsoleLineEnd();
}

// 80 dashes: on the 80-column screen the cursor moves to the next row by
// itself, so a line end after the rule leaves one empty row.
void ShowRule() { ConsoleWrite(std::string(80, '-')); }

static void ShowDriveNotice(std::string_view letter, std::string_view says) {
  ConsoleWrite("\xFE Drive ");
  ConsoleWrite(letter);
  ConsoleWrite(says);
  ConsoleWrite(letter);
  ConsoleWriteLine(")");
}

void ShowNameNotices() {
  NameNotice notice;
  while (DosNameNotice(&notice)) {
    SetColour(ColourNotice);
    switch (notice.Kind) {
      case NameNoticeKind::UnmappedDrive:
        ShowDriveNotice(notice.Text, ": is not mapped (set PALVORN_DRIVE_");
        break;
      case NameNoticeKind::MissingDrive:
        ShowDriveNotice(notice.Text, ": is mapped to a missing directory (PALVORN_DRIVE_");
        break;
      case NameNoticeKind::AmbiguousAlias:
        ConsoleWrite("\xFE Short name ");
        ConsoleWriteHostText(notice.Text);
        ConsoleWriteLine(" fits more than one file");
        break;
    }
  }
}

void ShowErrorLine(std::string_view message, std::string_view hostText, std::string_view tail) {
  ErrorColour();
  ConsoleWrite(message);
  ConsoleWriteHostText(hostText);
  ConsoleWriteLine(tail);
}

void EndFatal() {
  NormalColour();
  HostExit(ExitFatal);
}

void ShowFatal(std::string_view message, std::string_view hostText, std::string_view tail) {
  ShowErrorLine(message, hostText, tail);
  EndFatal();
}

// ---- The running file counter ----------------------------------------------

static constexpr std::string_view CounterLabel = "     Now processing file #     ";
constexpr uint64_t CounterPaceMs = 50;
// Updates between two looks at the clock: the count comes once per run of
// lines the copy takes together (up to 4 KiB of the list), and a clock
// read for each would be a cost of its own.
constexpr uint32_t CounterClockEvery = 16;

static struct {
  int32_t Latest = 0;      // the count to show
  bool Drawn = false;      // the screen shows Latest
  uint64_t DrawnAt = 0;    // when the screen was last brought up to date
  uint32_t SinceClock = 0; // updates since the clock was last read
  bool Started = false;    // the screen shows the label on the current row
} Counter;                 // owned here, for the area being scanned

// Brings the screen up to date: as many backspaces as the new count has
// digits, then the count, so that its last digit stays in column 32 while
// the number grows to the left over the label's trailing spaces.
static void DrawCounter() {
  std::string text = std::to_string(Counter.Latest);
  ConsoleWrite(std::string(text.size(), '\b') + text);
  Checked(ScreenFlush());
  Counter.Drawn = true;
  Counter.DrawnAt = HostMilliseconds();
}

void FileCounterStart(int32_t count) {
  SetColour(ColourName);
  Counter = {count, false, 0, 0, false};
  if (!ScreenIsTerminal()) return;
  ConsoleWrite(std::string(CounterLabel) + std::to_string(count));
  Counter.Drawn = Counter.Started = true;
  Counter.DrawnAt = HostMilliseconds();
}

// On a terminal the screen follows the count at most every 50 ms, so that
// an area of many entries costs a few screen updates, not one per entry.
void FileCounterUpdate(int32_t count) {
  Counter.Latest = count;
  Counter.Drawn = false;
  if (!ScreenIsTerminal() || ++Counter.SinceClock < CounterClockEvery) return;
  Counter.SinceClock = 0;
  if (HostMilliseconds() - Counter.DrawnAt >= CounterPaceMs) DrawCounter();
}

// Off a terminal the counter is one line, with its count placed where the
// screen shows it.
void FileCounterEnd() {
  if (!ScreenIsTerminal()) {
    std::string count = std::to_string(Counter.Latest);
    size_t keep = count.size() < 32 ? 32 - count.size() : 0;
    ConsoleWrite(std::string(CounterLabel.substr(0, keep)) + count);
  } else if (!Counter.Drawn) {
    DrawCounter();
  }
  Counter.Started = false;
  ConsoleLineEnd();
}

// Off a terminal the counter's line is written only at its end, so there
// is nothing to take back.
void FileCounterTakeBack() {
  if (!Counter.Started) return;
  Counter.Started = false;
  ConsoleWrite("\r" + std::string(CounterLabel.size() + 11, ' ') + "\r");  // 11: INT32_MIN
  Checked(ScreenFlush());
}

// ---- The wait for a held file ---------------------------------------------

// Whether the wait's row is on the screen; owned here.
static bool WaitShown = false;

// The row is kept inside the 80 columns, so that a carriage return takes
// the cursor back to its start: a long name loses its start.
void ShowWaitAttempt(std::string_view name, int32_t attempt, int32_t attempts) {
  if (!ScreenIsTerminal()) return;
  std::string tail = ": attempt " + std::to_string(attempt) + " of " + std::to_string(attempts);
  constexpr std::string_view Label = "     Waiting for ";
  size_t room = 79 - Label.size() - tail.size();
  std::string shown(name.size() <= room ? name : name.substr(name.size() - (room - 3)));
  uint8_t colour = ColourInForce;
  SetColour(ColourName);
  ConsoleWrite("\r");
  ConsoleWrite(Label);
  if (shown.size() < name.size()) ConsoleWrite("...");
  ConsoleWriteHostText(shown);
  ConsoleWrite(tail);
  SetColour(colour);
  Checked(ScreenFlush());
  WaitShown = true;
}

void EndWait() {
  if (!WaitShown) return;
  WaitShown = false;
  ConsoleWrite("\r" + std::string(79, ' ') + "\r");
  AtRowStart = true;
  Checked(ScreenFlush());
}

// ---- The I/O error report ------------------------------------------------------

// The location names files, whose names come from outside: only printable
// ASCII reaches the standard output.
static std::string Printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  return shown;
}

// The report goes to standard output. Where standard output is the list
// itself (CON), or it fails, the console (standard error) shows it
// instead, on a row of its own, so that a user sees why the run ended.
void IoErrorReport(DosError error, std::string_view site) {
  char number[8];
  std::snprintf(number, sizeof number, "%03u", static_cast<unsigned>(error));
  std::string report = "Runtime error " + std::string(number) + " at " + Printable(site) + ".";
  bool shown = !DosListIsStandardOutput() && std::printf("%s\n", report.c_str()) >= 0 &&
               std::fflush(stdout) == 0;
  if (!shown) {
    NormalColour();
    (void)ScreenWrite(AtRowStart ? report + "\r\n" : "\r\n" + report + "\r\n");
  }
  HostExit(error);
}
