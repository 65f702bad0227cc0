// File stamps on Linux: fstat(2)'s device and inode, size, and the
// modification and change times with their nanoseconds. The kernel takes
// file times from its coarse clock (one tick, a few milliseconds), so a
// change within the tick of the last one keeps the times: the caller
// waits for a list changed that recently before it trusts a copy of it.
#include <sys/stat.h>
#include <time.h>

#include <cerrno>

#include "platform/dos_files.h"
#include "platform/posix/errors.h"

static int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

DosError DosStampFile(DosHandle handle, DosFileStamp* stamp) {
  struct stat st;
  if (fstat(handle, &st) != 0) return DosErrorFromErrno(errno, ErrnoSite::Other);
  *stamp = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            static_cast<uint64_t>(st.st_size), Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
  return 0;
}

int64_t DosMsSinceChange(const DosFileStamp& stamp) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return (Nanoseconds(now) - stamp.Changed) / 1000000;
}
