// SharedTextFile: the text-file driver for files that the host keeps open.
// Its open uses the process-wide AccessMode; opening for append cuts the
// file at a Ctrl-Z among its last 128 bytes, and closing a file it wrote
// adds one Ctrl-Z when CtrlZOnClose is set.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/text_file.h"

// False for the whole run; only SharedTextClose reads it.
extern bool CtrlZOnClose;

void PrepareSharedText(TextFileBlock& f, std::string_view name);
[[nodiscard]] DosError SharedTextOpen(TextFileBlock& f);
[[nodiscard]] DosError SharedTextRead(TextFileBlock& f);
[[nodiscard]] DosError SharedTextWrite(TextFileBlock& f);
[[nodiscard]] DosError SharedTextFlush(TextFileBlock& f);
[[nodiscard]] DosError SharedTextClose(TextFileBlock& f);
[[nodiscard]] DosError PositionForAppend(TextFileBlock& f);

// A list read from start to end under a lock on the whole file may be
// read in windows: each refill hands out up to ListWindowSize bytes where
// the file services hold them, and the block's buffer is that window until
// the file is closed. The lines, their ends and the data's end read as
// through 128-byte refills; the bytes are only not copied, 128 at a time,
// on their way. A
// refill's failure is still the read's error number. Bytes that stand in
// the buffer when it is called are handed out first.
constexpr uint32_t ListWindowSize = 128 * 1024;
void ReadInWindows(TextFileBlock& f);
