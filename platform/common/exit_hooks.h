// The end of a run as both builds make it: the host gets its files back
// before the console is tried; a break throws away what was typed ahead,
// shows ^C and ends with 255, as DOS did; a termination ends with its own
// code; once the run has completed, nothing ends it. Each build's layer
// gives the steps (platform/posix/host.cpp and dos_files.cpp,
// platform/win32/host.cpp and dos_files.cpp); the order is written once,
// in platform/common/exit_hooks.cpp, with HostCheckBreak, HostRunCompleted
// and HostExit (platform/host.h).
#pragma once

// What HostTakeEvent answers for the break key (Ctrl-C, Ctrl-Break): the
// exit code the break ends with.
constexpr int HostBreakEvent = 255;

// Each host's steps.
// The break or termination noted since the last test, taken so that it is
// acted on once: 0 for none, HostBreakEvent for the break key, else the
// exit code the termination ends with.
int HostTakeEvent();
// What a noted event still does once the run has completed; it stays noted.
void HostEventAfterCompletion();
// What was typed ahead on the console is thrown away.
void HostFlushTypedAhead();
// The last writes of a run that is ending are kept from waiting for ever.
void HostLimitLastWrites();

// The file services' step: the region locks still held are given back.
void DosReleaseHeldLocks();
