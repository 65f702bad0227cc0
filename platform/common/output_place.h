// The output list's own place, as both builds read the name the run was
// given for it: what each kind of name (HostNameKind) means for the
// output. Each build's layer opens the place in its own way
// (platform/posix/list_replacement.cpp, platform/win32/dos_files.cpp) and
// gives its own answer for a name that leads nowhere; the meaning is
// written once, in platform/common/output_place.cpp.
#pragma once

#include <cstdint>

#include "platform/common/name_kind.h"

enum class OutputPlace : uint8_t {
  File,            // a file, replaced only when complete (or a new one)
  NullDevice,      // NUL: the system's null device
  StandardOutput,  // CON: the run's standard output, written directly
  NoDevice,        // PRN, AUX, CLOCK$, COMn, LPTn: no such device here, never
                   // written (DosFileNotFound)
  Nowhere,         // a name that leads nowhere, or whose lookup failed: no
                   // output, for the reason each system gives
};

OutputPlace OutputPlaceOf(HostNameKind kind);
