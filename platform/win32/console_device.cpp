// CON as the output on Windows. Piped or redirected, the list's bytes go
// to standard output as they are; in a console window its code page 437
// is drawn as UTF-16 glyphs, whatever the console's own code page.
#include "platform/win32/console_device.h"

#include <string>

#include "platform/code_page_437.h"
#include "platform/dos_files.h"
#include "platform/win32/win32_support.h"

bool IsConsoleWindow(HANDLE h) {
  DWORD mode = 0;
  return GetConsoleMode(h, &mode) != 0;
}

static std::wstring Drawn(const uint8_t* bytes, uint32_t count) {
  std::wstring text;
  text.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t byte = bytes[i];
    text.push_back(static_cast<wchar_t>(byte == '\r' || byte == '\n' ? byte : kCodePage437[byte]));
  }
  return text;
}

DosError WriteConsoleWindow(HANDLE h, const void* buffer, uint32_t count) {
  std::wstring text = Drawn(static_cast<const uint8_t*>(buffer), count);
  size_t done = 0;
  while (done < text.size()) {
    DWORD written = 0;
    if (!WriteConsoleW(h, text.data() + done, static_cast<DWORD>(text.size() - done), &written,
                       nullptr)) {
      return DosErrorFromWin32(GetLastError(), Win32Site::Write);
    }
    if (written == 0) return DosDiskFull;
    done += written;
  }
  return 0;
}
