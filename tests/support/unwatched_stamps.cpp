// Stamps that never change, linked into palvorn_unwatched in place of the
// platform's: a palvorn that cannot see a list change during its copy,
// the control beside which the soak shows that torn lists are found.
#include "platform/dos_files.h"

DosError DosStampFile(DosHandle, DosFileStamp* stamp) {
  *stamp = {};
  return 0;
}

int64_t DosMsSinceChange(const DosFileStamp&) { return INT32_MAX; }
