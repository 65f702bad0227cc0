// The lock of a fresh list under its hidden name, as both builds judge it:
// a run holds its fresh list's lock from the moment the list has a hidden
// name until the rename, and the next run for the same target removes a
// hidden list only when no live run holds it. Each build's layer takes the
// lock in its own way and knows in its own way whether a process is gone
// (platform/posix/list_replacement.cpp, platform/win32/dos_files.cpp); the
// rule is written once, in platform/common/fresh_lock.cpp.
#pragma once

#include <cstdint>

// What an attempt to take a fresh list's lock came to: taken, held by
// another run, or unknown (the file system keeps no locks, or the attempt
// failed otherwise).
enum class FreshLock : uint8_t { Taken, Held, Unknown };

// Each layer's step: true when process pid, whose number a hidden list's
// name carries, has ended on this machine. This process counts as ended:
// it has made no fresh list yet.
bool HiddenListProcessGone(uint32_t pid);

// True when no live run holds the hidden list of process pid, given what
// the probe of its lock came to: the lock could be taken, so its run has
// ended, wherever it ran; or, where it could not be probed, its process is
// gone from this machine.
bool HiddenListAbandoned(FreshLock probe, uint32_t pid);
