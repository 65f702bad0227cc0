// The output list's commit, the same on every system: a flush that fails
// is the error number of a failed write, never 5 (a refused replacement is
// DosAccessDenied). The rename is the moment the run completes: a break or
// termination noted before it ends the run with the previous list in place
// (and the fresh one removed); one noted after it no longer counts (the
// driver completes the run).
#include "platform/common/replacement.h"

#include "platform/dos_files.h"
#include "platform/host.h"

static DosError FlushAndPutInPlace() {
  if (DosError e = ReplacementFlush()) return e == DosAccessDenied ? DosGeneralFailure : e;
  HostCheckBreak();
  return ReplacementPutInPlace();
}

DosError DosCommitReplacement() {
  if (!ReplacementPending()) return 0;
  DosError e = FlushAndPutInPlace();
  if (e != 0) {
    ReplacementDrop();
    return e;
  }
  ReplacementKeep();
  return 0;
}
