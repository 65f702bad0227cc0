// CON as the output. DOS wrote such a list to the screen; here it goes to
// standard output, so that it can be piped (palvorn CON | iconv -f CP437),
// and on a terminal its code page 437 is drawn as UTF-8 glyphs, as the
// console draws the host's text, with no byte taken for an escape.
#include "platform/posix/console_device.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/host.h"
#include "platform/posix/errors.h"

static struct {
  int Fd = -1;            // CON's handle while it is open
  bool Terminal = false;  // standard output is a terminal
} Console;                // owned here
static bool ListOnStandardOutput = false;  // CON was opened as the list; owned here

DosError OpenConsoleDevice(DosHandle* handle) {
  int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return DosErrorFromErrno(errno, ErrnoSite::Open);
  Console = {fd, isatty(STDOUT_FILENO) == 1};
  ListOnStandardOutput = true;
  *handle = static_cast<DosHandle>(fd);
  return 0;
}

bool DosListIsStandardOutput() { return ListOnStandardOutput; }

bool IsConsoleTerminal(int fd) { return Console.Terminal && fd == Console.Fd; }

void ForgetConsoleDevice(int fd) {
  if (fd == Console.Fd) Console = {};
}

std::string DrawnForTerminal(const uint8_t* bytes, uint32_t count) {
  const Glyph* glyphs = ScreenGlyphs();
  std::string text;
  text.reserve(size_t{count} * 3);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t byte = bytes[i];
    if (byte == '\r' || byte == '\n') {
      text.push_back(static_cast<char>(byte));
    } else {
      text.append(glyphs[byte].bytes, glyphs[byte].length);
    }
  }
  return text;
}
