// What a DOS name leads to, as both builds' resolvers answer it
// (platform/posix/descriptor_walk.h, platform/win32/dos_names.h), and what
// a device name leads to on both (platform/common/name_kind.cpp).
#pragma once

#include <cstdint>

#include "platform/name_rules.h"

enum class HostNameKind : uint8_t {
  File,           // the name's file, or where a new one goes
  Unreachable,    // Linux: a lookup on the way failed other than "not found" (a
                  // directory that may not be read, EIO, a link the links rule
                  // refuses): there, but it cannot be opened; HostName.Error
                  // says why.
                  // Windows' own lookup makes this a failed open instead.
  Nothing,        // no file at all: a refused character, a trailing separator, a
                  // device in a directory that is not there, an alias of several
                  // (Linux: error 2, or 3 for a path not found)
  NullDevice,     // NUL
  ConsoleDevice,  // CON
  OtherDevice,    // PRN, AUX, CLOCK$, COMn, LPTn: no such device here, never
                  // written, never read
};

// What the device that a name's last component names leads to: NUL the
// null device, CON the console, any other one a device not here.
HostNameKind DeviceKind(NameDevice device);
