// The rest of the fake machine: a clock that stands still but for the
// waits, waits that only count, no break key, an exit that says its code,
// and a console that keeps what was written in Fake.Screen.
#include <cstdio>
#include <cstdlib>

#include "platform/fake/fake_platform.h"
#include "platform/host.h"
#include "platform/screen.h"

void HostStart() {}
const char* HostUsageNotes() { return ""; }
HostTime HostReadClock() { return Fake.Clock; }
uint64_t HostMilliseconds() { return Fake.Milliseconds; }
void HostCheckBreak() {}
void HostRunCompleted() {}

void HostWait(uint32_t ms) {
  Fake.Waits.push_back(ms);
  Fake.Milliseconds += ms;
}

void HostExit(int code) {
  std::fprintf(stderr, "fake HostExit(%d)\n", code);
  std::fflush(stderr);
  std::_Exit(code);
}

void ScreenStart() {}
bool ScreenIsTerminal() { return false; }
void ScreenSetColour(uint8_t) {}

ScreenError ScreenWrite(std::string_view text) {
  Fake.Screen.append(text);
  return 0;
}

ScreenError ScreenWriteGlyphs(std::string_view text) { return ScreenWrite(text); }
ScreenError ScreenFlush() { return 0; }
void ScreenFinish() {}
