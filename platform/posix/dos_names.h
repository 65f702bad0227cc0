// How a DOS name is found on Linux: the one place where a name from the
// configuration, the host's records or the command line becomes a path.
// Used by the file services of platform/posix.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_files.h"

enum class HostNameKind : uint8_t {
  File,           // Path is the name's file, or where a new one goes; no link on its way
  Unreachable,    // a lookup on the way failed other than "not found" (a directory
                  // that may not be read, EIO, a link the links rule refuses):
                  // there, but it cannot be opened; Error says why
  Nothing,        // no file at all (Error 2, or 3 for a path not found)
  NullDevice,     // NUL
  ConsoleDevice,  // CON
  OtherDevice,    // PRN, AUX, CLOCK$, COMn, LPTn: no such device here
};

struct HostName {
  HostNameKind Kind = HostNameKind::Nothing;
  DosError Error = DosFileNotFound;  // where Kind is Unreachable or Nothing
  std::string Path;
};

// The name's plan (platform/name_rules) walked against the directories:
// a mapped drive starts at its directory (taken as given), the current
// drive at the directory palvorn runs in; each component is looked for in
// its plan's forms, each time as UTF-8 first and then as its own code page
// 437 bytes; every symbolic link met is followed here, under the links
// rule, so that the path holds none. A component that is not found, and
// all after it, are kept as given, in UTF-8: a new file takes that name.
HostName ResolveDosName(std::string_view dosName);

// The DOS error of a failed system call on a name that may well be there:
// only ENOENT (2) and ENOTDIR or ENAMETOOLONG (3) say it is not; EIO is
// 162 and every other error 5, a file that cannot be opened now.
DosError LookupError(int error);
