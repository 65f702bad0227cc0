// The output list's commit as both builds make it: the fresh list flushed,
// then put in the old one's place, else dropped. Each build's layer gives
// the steps (platform/posix/list_replacement.cpp, platform/win32/
// dos_files.cpp); the order and the error rules are written once, in
// platform/common/replacement.cpp.
#pragma once

#include "platform/dos_errors.h"

// True while a fresh list waits for its commit.
bool ReplacementPending();
// The fresh list's bytes to the disk; 0 or the DOS error of the flush.
[[nodiscard]] DosError ReplacementFlush();
// The flushed list takes the old one's place; 0, or DosAccessDenied where
// the replacement is refused.
[[nodiscard]] DosError ReplacementPutInPlace();
// After a refusal: the fresh list goes, the old one stays.
void ReplacementDrop();
// After the rename: what the replacement held is let go.
void ReplacementKeep();
