// How a DOS name is found on Windows: the name's plan (platform/name_rules,
// shared with the Linux build) walked with the system's own lookups, which
// know case, drives, network shares and the volume's short names. Used by
// the file services of platform/win32.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/common/name_kind.h"

struct Win32Name {
  HostNameKind Kind = HostNameKind::Nothing;
  std::wstring Path;  // for the wide API: the name's file, or where a new one goes
};

// Each component in its plan's forms: DOS's own, then the long name, then
// the short name as the volume knows it, then as the makers' rules find
// it among the directory's names (platform/entry_choice). A component that is not found, and all
// after it, are kept as given: a new file takes that name.
Win32Name ResolveDosName(std::string_view dosName);
