// How Linux errno values are reported in DOS error numbers. Shared by the
// POSIX implementations of the platform layer; never 0 or 1.
#pragma once

#include <cstdint>

#include "platform/dos_errors.h"

// Where the refused call was: the step of a name's walk (a lookup), an
// open or create, a write, or any other call on an open file.
enum class ErrnoSite : uint8_t { Lookup, Open, Write, Other };

DosError DosErrorFromErrno(int error, ErrnoSite site);
