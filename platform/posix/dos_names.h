// How a DOS name is found on Linux: the one place where a name from the
// configuration, the host's records or the command line becomes a path.
// Used by the file services of platform/posix.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class HostNameKind : uint8_t {
  File,           // Path is the name's file, or where a new one goes
  Unreachable,    // a directory on the way may not be searched or read (EACCES):
                  // there, but it cannot be opened; Path is the name as given
  Nothing,        // no file at all: a refused character, a trailing separator,
                  // a network name, a path on an unmapped drive
  NullDevice,     // NUL
  ConsoleDevice,  // CON
  OtherDevice,    // PRN, AUX, CLOCK$, COMn, LPTn: no such device here
};

struct HostName {
  HostNameKind Kind = HostNameKind::Nothing;
  std::string Path;
};

// Separators folded; a drive X: mapped by PALVORN_DRIVE_X starts at its
// directory, an unmapped one at the current directory ("X:name") or
// nowhere ("X:\path", noted for the drive notice); each component found
// exactly, then without regard to ASCII case, then as DOS cut it, each
// time as UTF-8 first and then as its own code page 437 bytes. A
// component that is not found, and all after it, are kept as given, in
// UTF-8: a new file takes that name.
HostName ResolveDosName(std::string_view dosName);
