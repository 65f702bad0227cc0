// A wait in short slices: a break during a long wait (the retries of a
// file the host holds) ends the run within a tenth of a second.
#include "platform/common/waits.h"

#include "platform/host.h"
#include "platform/screen.h"

constexpr uint32_t SliceMs = 100;

void HostWait(uint32_t ms) {
  (void)ScreenFlush();  // a failure shows at the next console write
  while (ms > 0) {
    uint32_t slice = ms < SliceMs ? ms : SliceMs;
    HostSleep(slice);
    HostCheckBreak();
    ms -= slice;
  }
}
