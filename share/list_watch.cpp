// A list's copy is trusted when the list's stamp is the same after it as
// before, and the list had been left alone for a while when it began.
#include "share/list_watch.h"

#include <algorithm>

#include "platform/host.h"
#include "share/sharing.h"

// A change time further ahead of the clock than this says that the file's
// clock is another's (a file server's, or a faked one): it tells nothing
// of how recent the change is.
static bool ChangedRecently(const DosFileStamp& stamp) {
  int64_t since = DosMsSinceChange(stamp);
  return since > -ListQuietMs && since < ListQuietMs;
}

uint16_t StartListWatch(const TextFileBlock& f, ListWatch* watch, bool* quiet) {
  DosHandle handle = f.FileHandle;
  for (uint32_t waited = 0;; ) {
    if (uint16_t e = DosStampFile(handle, &watch->Before)) return e;
    *quiet = !ChangedRecently(watch->Before);
    if (*quiet || waited >= RetryWaitMs) return 0;
    int64_t left = ListQuietMs - DosMsSinceChange(watch->Before);
    uint32_t ms = static_cast<uint32_t>(std::clamp<int64_t>(left, 1, 2 * ListQuietMs));
    HostWait(ms);
    waited += ms;
  }
}

uint16_t ListChangedSince(const TextFileBlock& f, const ListWatch& watch, bool* changed) {
  DosFileStamp after;
  if (uint16_t e = DosStampFile(f.FileHandle, &after)) return e;
  if (after == watch.Before && after.Size == 0) {
    HostWait(EmptyListRecheckMs);
    if (uint16_t e = DosStampFile(f.FileHandle, &after)) return e;
  }
  *changed = after != watch.Before;
  return 0;
}
