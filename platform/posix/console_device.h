// CON as the output: standard output, written directly with the list's
// own bytes; when it is a terminal, drawn there as the screen draws host
// text. Used by the file services of platform/posix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/code_page_437.h"
#include "platform/dos_files.h"

// A handle of its own on standard output.
[[nodiscard]] DosError OpenConsoleDevice(DosHandle* handle);
// True when fd is CON's handle and standard output is a terminal.
bool IsConsoleTerminal(int fd);
// count bytes of the list as the terminal is to be given them: CR and LF
// move the cursor, every other byte is its glyph, so no byte steers it.
std::string DrawnForTerminal(const uint8_t* bytes, uint32_t count);
// At the close of fd: CON's handle is no longer one.
void ForgetConsoleDevice(int fd);

// The glyphs the screen draws the 256 bytes with: UTF-8, or ASCII
// stand-ins where the locale is not UTF-8 (screen.cpp).
const Glyph* ScreenGlyphs();
