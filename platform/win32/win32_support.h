// What the Win32 implementations of the platform layer share: Win32 error
// codes in DOS numbers, and names as wide strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_errors.h"

enum class Win32Site : uint8_t { Open, Read, Write, Other };

// A Win32 error code (GetLastError) as the DOS error number; never 0.
[[nodiscard]] DosError DosErrorFromWin32(unsigned long code, Win32Site site);
// A name in code page 437 bytes as the UTF-16 name of the wide API; a
// name too long for the classic limit gets the "\\?\" form of its full path.
std::wstring WideName(std::string_view name);
// A UTF-16 path as the wide API takes it: the "\\?\" form where it is long.
std::wstring WidePath(const std::wstring& path);
// The full path of a name (the name itself when the system cannot say), so
// that a fresh file lands beside its target.
std::wstring FullPath(const std::wstring& name);
// UTF-16 text as code page 437 bytes; a character the code page lacks is '?'.
std::string CodePage437Text(std::wstring_view text);
