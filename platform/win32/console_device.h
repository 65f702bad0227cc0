// CON as the output on Windows: standard output, written directly; on a
// console window drawn as the screen draws host text. Used by the file
// services of platform/win32.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/dos_errors.h"

// True when h is a console window, not a file or a pipe.
bool IsConsoleWindow(HANDLE h);
// Draws count bytes of the list in the console window: CR and LF move the
// cursor, every other byte is its code page 437 glyph. 0 or a DOS error.
[[nodiscard]] DosError WriteConsoleWindow(HANDLE h, const void* buffer, uint32_t count);
