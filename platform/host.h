// The rest of the machine: the clock, waits, the break key and the end of
// the process.
#pragma once

#include <cstdint>

struct HostTime {
  uint16_t Hour, Minute;             // 0-23, 0-59
  uint16_t Year, Month, Day, Weekday;  // month 1-12, weekday 0 = Sunday
};

// Installs the break and termination handlers. The program's start hook
// (start.cpp of each platform) calls it before anything else runs.
void HostStart();
// The command line's arguments as code page 437 text, as every name the
// run reads is: main's own where the system hands them over as bytes.
char** HostArguments(int argc, char** argv);
// The end of the usage text: what this system's build adds to it (the
// drive variables, where they exist) and where its manual is.
const char* HostUsageNotes();
// One sample of the wall clock, in local time.
HostTime HostReadClock();
// A steady count of milliseconds, for pacing screen updates.
uint64_t HostMilliseconds();
// Ends the run when the break key (Ctrl-C) or a termination signal has
// arrived since the last test; otherwise returns at once. Once the run has
// completed (HostRunCompleted) it ends nothing.
void HostCheckBreak();
// The list is in place: the run has completed, and a break or termination
// signal from now on no longer ends it. On Linux such a signal gives the
// console a second to take the rest of the completion message.
void HostRunCompleted();
// Waits ms milliseconds in short slices, testing for a break between them.
void HostWait(uint32_t ms);
// Ends the process: releases every region lock still held, removes an
// uncommitted output file, restores the screen colour and flushes it.
[[noreturn]] void HostExit(int code);
