// How a DOS name is found on Windows: the name's plan (platform/name_rules,
// shared with the Linux build) walked with the system's own lookups, which
// know case, drives, network shares and the volume's short names. Used by
// the file services of platform/win32.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class Win32NameKind : uint8_t {
  File,           // Path is the name's file, or where a new one goes
  Nothing,        // no file: a refused character, a trailing separator, a
                  // device in a directory that is not there, an alias of several
  NullDevice,     // NUL
  ConsoleDevice,  // CON
  OtherDevice,    // PRN, AUX, CLOCK$, COMn, LPTn: never written, never read
};

struct Win32Name {
  Win32NameKind Kind = Win32NameKind::Nothing;
  std::wstring Path;  // for the wide API
};

// Each component in its plan's forms: DOS's own, then the long name, then
// the short name as the volume knows it, then as the makers' rules find
// it among the directory's names (platform/entry_choice). A component that is not found, and all
// after it, are kept as given: a new file takes that name.
Win32Name ResolveDosName(std::string_view dosName);
