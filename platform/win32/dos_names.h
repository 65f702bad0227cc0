// How a DOS name is found on Windows: the system resolves drives, "\",
// network names, case and trailing dots itself; what is palvorn's own is
// shared with the Linux build: refused names, devices, the 8.3 cut. Used
// by the file services of platform/win32.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class Win32NameKind : uint8_t {
  File,           // Path is the name's file, or where a new one goes
  Nothing,        // no file: a refused character, a trailing separator
  NullDevice,     // NUL
  ConsoleDevice,  // CON
  OtherDevice,    // PRN, AUX, CLOCK$, COMn, LPTn: never written, never read
};

struct Win32Name {
  Win32NameKind Kind = Win32NameKind::Nothing;
  std::wstring Path;  // for the wide API
};

// A name whose file is not found, with a component longer than DOS
// allows, is looked for once more with that component as DOS cut it.
Win32Name ResolveDosName(std::string_view dosName);
