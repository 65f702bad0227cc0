// Stamps that never change, linked into palvorn_unwatched in place of the
// platform's: a palvorn that cannot see a list change during its copy,
// the control beside which the soak shows that torn lists are found, and
// the yardstick of what watching the lists costs (bench/run); and the list
// scan's fuzz target, whose lists are written just before their copy and
// would each be read a second time. Every list is long unchanged, of size
// 0 and holds no space, so that none is ever seen cut; each handle is a
// volume of its own, so that palvorn's own new list, whose stamp tells its
// volume's clock, tells nothing of the lists' clock.
#include "platform/dos_files.h"

DosError DosStampFile(DosHandle handle, DosFileStamp* stamp) {
  *stamp = {};
  stamp->Volume = handle;
  return 0;
}

int64_t DosMsSinceChange(const DosFileStamp&) { return INT32_MAX; }
