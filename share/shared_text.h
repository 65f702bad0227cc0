// SharedTextFile: the text-file driver for files that the host keeps open.
// Its open uses the process-wide AccessMode; opening for append cuts the
// file at a Ctrl-Z among its last 128 bytes, and closing a file it wrote
// adds one Ctrl-Z when CtrlZOnClose is set.
#pragma once

#include <cstdint>
#include <string_view>

#include "share/text_file.h"

// False for the whole run; only SharedTextClose reads it.
extern bool CtrlZOnClose;

void PrepareSharedText(TextFileBlock& f, std::string_view name);
[[nodiscard]] uint16_t SharedTextOpen(TextFileBlock& f);
[[nodiscard]] uint16_t SharedTextRead(TextFileBlock& f);
[[nodiscard]] uint16_t SharedTextWrite(TextFileBlock& f);
[[nodiscard]] uint16_t SharedTextFlush(TextFileBlock& f);
[[nodiscard]] uint16_t SharedTextClose(TextFileBlock& f);
[[nodiscard]] uint16_t PositionForAppend(TextFileBlock& f);
