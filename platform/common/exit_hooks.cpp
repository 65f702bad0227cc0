// The break key, the completion and the end of the process, in the order
// both builds keep: the file services let go of the host's files first,
// then the console has its last words.
#include "platform/common/exit_hooks.h"

#include <cstdio>
#include <cstdlib>

#include "platform/common/replacement.h"
#include "platform/host.h"
#include "platform/screen.h"

static bool RunCompleted = false;  // owned here: the list is in place, events end nothing

// The file services' part of an early end: the region locks still held
// are given back, an output file not yet put in place goes.
static void DosReleaseForExit() {
  DosReleaseHeldLocks();
  if (ReplacementPending()) ReplacementDrop();
}

void HostCheckBreak() {
  if (RunCompleted) {
    HostEventAfterCompletion();
    return;
  }
  int event = HostTakeEvent();
  if (event == 0) return;
  DosReleaseForExit();
  if (event != HostBreakEvent) HostExit(event);
  HostFlushTypedAhead();
  HostLimitLastWrites();
  (void)ScreenWrite("^C\r\n");
  HostExit(HostBreakEvent);
}

void HostRunCompleted() {
  RunCompleted = true;
  HostCheckBreak();
}

void HostExit(int code) {
  DosReleaseForExit();
  HostLimitLastWrites();
  ScreenFinish();
  std::fflush(stdout);
  std::exit(code);  // not _Exit: the sanitizers check for leaks at exit
}
