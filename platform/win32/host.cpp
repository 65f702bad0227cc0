// The clock, waits, the break key and the end of the process on Windows.
// Ctrl-C and Ctrl-Break reach a console handler that runs on a thread of
// its own; it only notes the event, and the run acts on it at the next
// test, in the order both builds keep (platform/common/exit_hooks.cpp) and
// with this layer's steps.
// What stands in for the Linux calls:
//   sigaction(SIGINT)      SetConsoleCtrlHandler: Ctrl-C, Ctrl-Break; the
//   SIGHUP, SIGTERM        console's close (129), log-off and shut-down (143)
//   tcflush                FlushConsoleInputBuffer, when input is a console
//   time, localtime_r      GetLocalTime, once per run
//   CLOCK_MONOTONIC        GetTickCount64
//   nanosleep              Sleep, one slice of a wait (at most 100 ms)
//   argv                   CommandLineToArgvW(GetCommandLineW()), as code
//                          page 437 text
#include "platform/host.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/common/exit_hooks.h"
#include "platform/common/waits.h"
#include "platform/win32/win32_support.h"

// What the handler noted: 0 none, HostBreakEvent for Ctrl-C or Ctrl-Break, or
// the exit code a console close (129) or a log-off or shut-down (143) ends
// with, the codes of SIGHUP and SIGTERM on Linux. Set by the handler's
// thread, read and cleared by the run's.
static volatile LONG PendingEvent = 0;

// The system ends the process once the handler of a close returns, so the
// handler gives the run's thread time to clean up and exit first.
static BOOL WINAPI NoteConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      InterlockedExchange(&PendingEvent, HostBreakEvent);
      return TRUE;
    case CTRL_CLOSE_EVENT:
      InterlockedExchange(&PendingEvent, 128 + 1);
      Sleep(4000);
      return TRUE;
    default:  // log-off, shut-down
      InterlockedExchange(&PendingEvent, 128 + 15);
      Sleep(4000);
      return TRUE;
  }
}

// The I/O error report and the usage go to standard output with the "\n"
// line end of the Linux build, except into a file on the disk, where the C
// library's text mode ends them with CR LF, as the console's lines there.
void HostStart() {
  SetConsoleCtrlHandler(NoteConsoleEvent, TRUE);
  if (GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) != FILE_TYPE_DISK) {
    (void)_setmode(_fileno(stdout), _O_BINARY);
  }
}

// The C library's arguments are in the ANSI code page; the system's own
// UTF-16 command line gives them as code page 437 text instead, the
// character set of every name palvorn reads. The texts live for the run.
char** HostArguments(int argc, char** argv) {
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return argv;
  if (count == argc) {
    for (int i = 0; i < count; ++i) texts.push_back(CodePage437Text(wide[i]));
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
  }
  LocalFree(wide);
  return pointers.empty() ? argv : pointers.data();
}

const char* HostUsageNotes() {
  return "The manual is palvorn.html beside palvorn.exe; README.txt there tells how\n"
         "to try palvorn on the example host, set it up and run it nightly.\n";
}

HostTime HostReadClock() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return {now.wHour, now.wMinute, now.wYear, now.wMonth, now.wDay, now.wDayOfWeek};
}

uint64_t HostMilliseconds() { return GetTickCount64(); }

static bool StandardInputIsConsole() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

// The steps of the break and the end (platform/common/exit_hooks.cpp).
int HostTakeEvent() { return static_cast<int>(InterlockedExchange(&PendingEvent, 0)); }

// Once the run has completed an event ends nothing, and is left noted: a
// console close still ends the process, but only after the handler's
// grace, by which time the run has ended with 0.
void HostEventAfterCompletion() {}

void HostFlushTypedAhead() {
  if (StandardInputIsConsole()) FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
}

// The Windows build puts no limit on its last writes.
void HostLimitLastWrites() {}

// One slice of a wait (platform/common/waits.cpp).
void HostSleep(uint32_t ms) { Sleep(ms); }
