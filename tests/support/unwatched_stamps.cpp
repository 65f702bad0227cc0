// Stamps that never change, linked into palvorn_unwatched in place of the
// platform's: a palvorn that cannot see a list change during its copy,
// the control beside which the soak shows that torn lists are found; and
// the list scan's fuzz target, whose lists are written just before their
// copy and would each wait for the list to be left alone. Never empty,
// so no empty list is looked at twice either.
#include "platform/dos_files.h"

DosError DosStampFile(DosHandle, DosFileStamp* stamp) {
  *stamp = {};
  stamp->Size = 1;
  return 0;
}

int64_t DosMsSinceChange(const DosFileStamp&) { return INT32_MAX; }
