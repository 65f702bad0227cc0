// The clock, waits, the break key and the end of the process on Linux.
// Ctrl-C (SIGINT) stands for the break key; its handler only notes it, and
// the run acts on it at the next test, in the order both builds keep
// (platform/common/exit_hooks.cpp) and with this layer's steps.
#include "platform/host.h"

#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/common/exit_hooks.h"
#include "platform/common/waits.h"
#include "platform/posix/signal_pending.h"
#include "platform/posix/text_encoding.h"

static volatile sig_atomic_t PendingSignal = 0;  // set by the handler, taken by HostTakeEvent

static void NoteSignal(int signal) { PendingSignal = signal; }

bool HostSignalPending() { return PendingSignal != 0; }

void HostStart() {
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait or a blocked write comes back to test the flag
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a closed console is a failed write, not a silent death
  signal(SIGXFSZ, SIG_IGN);  // a file-size limit is a write that fails (EFBIG): a full disk
}

// Linux hands the command line over in the locale's encoding. Under a
// UTF-8 locale it becomes code page 437 text, as the Windows build makes
// it from UTF-16, so that "été.lst" is five characters and shown as typed;
// under another locale its bytes are taken as they are. The texts live
// for the run.
char** HostArguments(int argc, char** argv) {
  if (!LocaleIsUtf8()) return argv;
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  for (int i = 0; i < argc; ++i) texts.push_back(CodePage437FromUtf8(argv[i]));
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers.data();
}

const char* HostUsageNotes() {
  return "Drive letters in the host's names are mapped to directories by the\n"
         "variables PALVORN_DRIVE_C, PALVORN_DRIVE_D, ... (PALVORN_DRIVE_C=/srv/bbs).\n"
         "\n"
         "The manual: man palvorn\n";
}

HostTime HostReadClock() {
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return {static_cast<uint16_t>(local.tm_hour), static_cast<uint16_t>(local.tm_min),
          static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
          static_cast<uint16_t>(local.tm_mday), static_cast<uint16_t>(local.tm_wday)};
}

uint64_t HostMilliseconds() {
  struct timespec t {};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

// The last writes of a run that is ending must not wait for ever on a
// console nobody reads: the alarm cuts such a write short, as a signal,
// and the screen drops what it could not write. Set once: a later call
// does not put the end further off.
void HostLimitLastWrites() {
  static bool limited = false;
  if (limited) return;
  limited = true;
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  alarm(1);
}

// The steps of the break and the end (platform/common/exit_hooks.cpp).
// SIGINT is the break; a termination signal ends the run with 128 + its
// number.
int HostTakeEvent() {
  int signal = PendingSignal;
  if (signal == 0) return 0;
  PendingSignal = 0;
  return signal == SIGINT ? HostBreakEvent : 128 + signal;
}

// After the completion a signal stays noted, so that a console write it
// cut short gives up (the screen drops the rest), and the run ends within
// a second.
void HostEventAfterCompletion() {
  if (PendingSignal != 0) HostLimitLastWrites();
}

void HostFlushTypedAhead() {
  if (isatty(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
}

// One slice of a wait (platform/common/waits.cpp), cut short by a signal:
// the test after it acts on it.
void HostSleep(uint32_t ms) {
  struct timespec t {0, static_cast<long>(ms) * 1000000L};
  nanosleep(&t, nullptr);
}
