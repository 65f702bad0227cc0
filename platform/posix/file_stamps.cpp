// File stamps on Linux: fstat(2)'s device and inode, size, and the
// modification and change times with their nanoseconds. The kernel takes
// file times from its coarse clock (one tick, a few milliseconds), so a
// change within the tick of the last one keeps the times: a list changed
// that recently is read a second time before a copy of it is trusted.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos_files.h"
#include "platform/posix/errors.h"

static int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A truncation sets the new size first, then frees the blocks, then the
// times (2.8 to 22 ms for files of 16 to 256 MB on ext4, longer when the
// cutting process is kept waiting). An empty file holds no blocks once it
// is cut; a file holds about its size in blocks, more by a file system's
// preallocation (XFS keeps some beyond the end of a file being written,
// which costs at most a look again, never a failure), so only blocks of
// more than a MiB and an eighth beyond its size count.
static bool Cutting(const struct stat& st) {
  uint64_t size = static_cast<uint64_t>(st.st_size);
  uint64_t held = static_cast<uint64_t>(st.st_blocks) * 512;
  return size == 0 ? held != 0 : held > size + std::max<uint64_t>(1 << 20, size / 8);
}

DosError DosStampFile(DosHandle handle, DosFileStamp* stamp) {
  struct stat st;
  if (fstat(handle, &st) != 0) return DosErrorFromErrno(errno, ErrnoSite::Other);
  *stamp = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            static_cast<uint64_t>(st.st_size), Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim),
            Cutting(st)};
  return 0;
}

int64_t DosMsSinceChange(const DosFileStamp& stamp) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return (Nanoseconds(now) - stamp.Changed) / 1000000;
}
