// How Linux errno values are reported in DOS error numbers. Shared by the
// POSIX implementations of the platform layer; never 0 or 1.
#pragma once

#include <cstdint>

enum class ErrnoSite : uint8_t { Open, Write, Other };

uint16_t DosErrorFromErrno(int error, ErrnoSite site);
