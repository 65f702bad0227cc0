// DOS file services on Linux. What stands in for what, and where they differ:
//   open (3Dh)    open(2) with O_CLOEXEC | O_NONBLOCK, so that a FIFO cannot
//                 hang it; only regular files open (a directory is error 5,
//                 as DOS refuses one). Linux has no deny modes, and no host
//                 on Linux shows its deny modes to other processes, so the
//                 sharing bits of the open-mode byte select nothing.
//   names         a DOS name is found on Linux by ResolveDosName
//                 (descriptor_walk.cpp), which walks it by descriptors and
//                 follows every link on its way; the file is opened from
//                 its directory's descriptor and must be the object the
//                 walk found. A device is never a file that opens, and as
//                 the output NUL is /dev/null and CON standard output
//                 (platform/common/output_place.h).
//   create (3Ch)  only the output list is created, and it replaces its
//                 target only when complete and flushed
//                 (list_replacement.cpp).
//   read (3Fh)    read(2), served through a per-handle read-ahead: DOS served
//                 small reads from its disk buffers, Linux would make each a
//                 system call. A seek, a write, a lock, an unlock or a close
//                 discards it. A window read hands out the read-ahead's
//                 bytes where they stand.
//   write (40h)   write(2), continued after short writes; a write of zero
//                 bytes cuts the file at the position, as DOS does (ftruncate).
//   attributes    fstat(2) of what the walk found: a directory, a device or
//                 FIFO, or a file.
//   (43h)
//   seek (42h)    lseek(2) with 64-bit offsets under the 32-bit interface.
//   lock (5Ch)    open-file-description locks (F_OFD_SETLK). Like a DOS
//                 handle's lock, and unlike a classic POSIX lock, an OFD lock
//                 belongs to the open file: closing another descriptor of the
//                 same file does not drop it. A read-only handle can only take
//                 F_RDLCK; it still excludes every writer's lock. Where OFD
//                 locks are refused (EINVAL) classic locks stand in; where the
//                 file system has no locks at all the file counts as having no
//                 sharing support and the lock succeeds without a lock.
//                 At an early end the locks still held are given back
//                 before the console is tried (platform/common/
//                 exit_hooks.cpp).
// Its divisions, in order: the read-ahead; opening, writing, seeking,
// closing; region locks, and their release at an early end.
#include "platform/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/common/exit_hooks.h"
#include "platform/host.h"
#include "platform/posix/console_device.h"
#include "platform/posix/descriptor_walk.h"
#include "platform/posix/errors.h"
#include "platform/posix/list_replacement.h"
#include "platform/posix/region_lock.h"

// ---- Read-ahead -------------------------------------------------------------

constexpr size_t ReadAheadSize = 128 * 1024;
constexpr uint16_t DirectReadSize = 1024;  // reads this large (records) bypass the read-ahead
constexpr uint16_t TextRefillSize = 128;   // the text files' refills, nearly every read

static struct {
  int Fd = -1;
  size_t Next = 0, Filled = 0;
  uint8_t Bytes[ReadAheadSize];
} ReadAhead;  // owned here; belongs to one handle at a time

static void ForgetReadAhead() {
  ReadAhead.Fd = -1;
  ReadAhead.Next = ReadAhead.Filled = 0;
}

// Forgets the read-ahead of fd, moving the file position back over the
// bytes it held but never handed out.
static void DiscardReadAhead(int fd) {
  if (ReadAhead.Fd != fd) return;
  if (ReadAhead.Next < ReadAhead.Filled) {
    off_t unread = static_cast<off_t>(ReadAhead.Filled - ReadAhead.Next);
    (void)lseek(fd, -unread, SEEK_CUR);
  }
  ForgetReadAhead();
}

// The read-ahead passes to fd, the bytes it held for another handle given
// back to that one's position.
static void TakeReadAhead(int fd) {
  if (ReadAhead.Fd == fd) return;
  DiscardReadAhead(ReadAhead.Fd);
  ReadAhead.Fd = fd;
}

// read(2), restarted after a signal that asks for nothing.
static ssize_t ReadSome(int fd, void* buffer, size_t count) {
  for (;;) {
    ssize_t n = read(fd, buffer, count);
    if (n >= 0 || errno != EINTR) return n;
    HostCheckBreak();
  }
}

// One read(2) of the read-ahead's whole size; Filled 0 at the end of the
// file. A failed read leaves it empty.
static DosError RefillReadAhead(int fd) {
  ssize_t n = ReadSome(fd, ReadAhead.Bytes, ReadAheadSize);
  if (n < 0) return DosErrorFromErrno(errno, ErrnoSite::Other);
  ReadAhead.Next = 0;
  ReadAhead.Filled = static_cast<size_t>(n);
  return 0;
}

static DosError ReadDirect(int fd, uint8_t* buffer, uint16_t count, uint16_t* got) {
  size_t total = 0;
  while (total < count) {
    ssize_t n = ReadSome(fd, buffer + total, count - total);
    if (n < 0) return DosErrorFromErrno(errno, ErrnoSite::Other);
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  *got = static_cast<uint16_t>(total);
  return 0;
}

// Everything but the usual read: a read that bypasses the read-ahead, one
// of another handle than the last, one that needs a refill or meets the
// end of the file. Kept out of line (noinline), so that the usual read
// stays a few instructions without the frame of this one.
[[gnu::noinline]] static DosError ReadThroughReadAhead(int fd, uint8_t* out, uint16_t count, uint16_t* got) {
  if (count >= DirectReadSize) {
    DiscardReadAhead(fd);
    return ReadDirect(fd, out, count, got);
  }
  TakeReadAhead(fd);
  size_t total = 0;
  while (total < count) {
    if (ReadAhead.Next == ReadAhead.Filled) {
      if (DosError e = RefillReadAhead(fd)) return e;
      if (ReadAhead.Filled == 0) break;
    }
    size_t take = std::min<size_t>(count - total, ReadAhead.Filled - ReadAhead.Next);
    std::memcpy(out + total, ReadAhead.Bytes + ReadAhead.Next, take);
    ReadAhead.Next += take;
    total += take;
  }
  *got = static_cast<uint16_t>(total);
  return 0;
}

// The usual read, a text file's refill, is served from the read-ahead of
// its handle when that holds all the bytes asked for: a test and a copy,
// small enough to be inlined into the refill. The rest takes the long way.
DosError DosRead(DosHandle handle, void* buffer, uint16_t count, uint16_t* got) {
  int fd = handle;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (fd != ReadAhead.Fd || count >= DirectReadSize || count > ReadAhead.Filled - ReadAhead.Next) {
    return ReadThroughReadAhead(fd, out, count, got);
  }
  const uint8_t* from = ReadAhead.Bytes + ReadAhead.Next;
  if (count == TextRefillSize) {
    std::memcpy(out, from, TextRefillSize);  // a copy of known size: a few vector moves
  } else {
    std::memcpy(out, from, count);
  }
  ReadAhead.Next += count;
  *got = count;
  return 0;
}

// A window is the read-ahead itself: what it holds is handed out in place,
// and an empty one is refilled first, with one read(2) of its whole size.
DosError DosReadWindow(DosHandle handle, uint32_t most, const uint8_t** bytes, uint32_t* got) {
  int fd = handle;
  TakeReadAhead(fd);
  if (ReadAhead.Next == ReadAhead.Filled) {
    if (DosError e = RefillReadAhead(fd)) return e;
  }
  size_t take = std::min<size_t>(most, ReadAhead.Filled - ReadAhead.Next);
  *bytes = ReadAhead.Bytes + ReadAhead.Next;
  *got = static_cast<uint32_t>(take);
  ReadAhead.Next += take;
  return 0;
}

// ---- Opening, writing, seeking, closing ------------------------------------

// The regular file the walk found, opened from its directory. Anything
// else is refused (5) before it is opened, so that a device or FIFO never
// sees an open; and the open file must be the object the walk found, not
// one put under its name since.
static DosError OpenWalked(const HostName& found, int flags, DosHandle* handle) {
  if (found.Object < 0) return DosFileNotFound;
  if (!S_ISREG(found.Stat.st_mode)) return DosAccessDenied;
  int fd = -1;
  while ((fd = openat(found.Dir, found.Entry.c_str(),
                      flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW)) < 0 &&
         errno == EINTR) {
    HostCheckBreak();
  }
  // There, unless it is not found; a link where the walk saw the file
  // (ELOOP from O_NOFOLLOW) is an entry swapped since: refused (5).
  if (fd < 0) return DosErrorFromErrno(errno, ErrnoSite::Lookup);
  struct stat st;
  if (fstat(fd, &st) != 0 || !IsWalkedObject(found, st) || fd > 0xFFFE) {
    close(fd);
    return DosAccessDenied;
  }
  (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  NoteInput(st);
  *handle = static_cast<DosHandle>(fd);
  return 0;
}

DosError DosOpen(std::string_view name, uint8_t mode, DosHandle* handle) {
  static const int Access[] = {O_RDONLY, O_WRONLY, O_RDWR};
  uint8_t access = mode & 7;
  if (access > 2) return DosInvalidAccess;
  HostName found = ResolveDosName(name);
  // A device or a refused name is not found, at once; a name whose lookup
  // failed is there but cannot be opened, as a file another process holds.
  DosError e = found.Kind == HostNameKind::File ? OpenWalked(found, Access[access], handle)
                                                : found.Error;
  ReleaseHostName(&found);
  return e;
}

// DOS keeps no attributes for a Linux file; what palvorn asks of them is
// whether a name is a directory, a device or a file, and the walk's fstat
// tells. A name that cannot be reached counts as a file, there but not to
// be opened.
static DosError AttributesOf(const HostName& found, uint16_t* attributes) {
  *attributes = 0;
  if (found.Kind == HostNameKind::Unreachable) return 0;
  if (found.Kind != HostNameKind::File) return found.Error;
  if (found.Object < 0) return DosFileNotFound;
  *attributes = S_ISDIR(found.Stat.st_mode) ? DosAttributeDirectory
                : S_ISREG(found.Stat.st_mode) ? 0
                                              : DosAttributeDevice;
  return 0;
}

DosError DosGetAttributes(std::string_view name, uint16_t* attributes) {
  HostName found = ResolveDosName(name);
  DosError e = AttributesOf(found, attributes);
  ReleaseHostName(&found);
  return e;
}

// Writes all count bytes, continuing short writes; a write that stores
// nothing is a full disk.
static DosError WriteAll(int fd, const uint8_t* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) {
      HostCheckBreak();
      continue;
    }
    if (n < 0) return DosErrorFromErrno(errno, ErrnoSite::Write);
    if (n == 0) return DosDiskFull;
    done += static_cast<size_t>(n);
  }
  return 0;
}

DosError DosWrite(DosHandle handle, const void* buffer, uint32_t count) {
  int fd = handle;
  DiscardReadAhead(fd);
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  if (IsConsoleTerminal(fd)) {
    std::string drawn = DrawnForTerminal(bytes, count);
    return WriteAll(fd, reinterpret_cast<const uint8_t*>(drawn.data()), drawn.size());
  }
  if (count == 0) {
    struct stat st;
    if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) return 0;  // a device has no length
    off_t position = lseek(fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate(fd, position) != 0) {
      return DosErrorFromErrno(errno, ErrnoSite::Write);
    }
    return 0;
  }
  return WriteAll(fd, bytes, count);
}

DosError DosSeek(DosHandle handle, int32_t offset, SeekFrom from, uint32_t* position) {
  DiscardReadAhead(handle);
  off_t p = lseek(handle, offset, from == SeekFrom::Start ? SEEK_SET : SEEK_END);
  if (p < 0) return DosErrorFromErrno(errno, ErrnoSite::Other);
  *position = static_cast<uint32_t>(p);
  return 0;
}

// ---- Region locks -------------------------------------------------------------

struct HeldLock {
  int Fd;
  off_t Offset, Length;
  int Command;  // F_OFD_SETLK, or F_SETLK where OFD locks are refused
};
static std::vector<HeldLock> HeldLocks;  // owned here; released on every way out

bool DosSharingInstalled() { return true; }

static short LockTypeFor(int fd) {
  return (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
}

DosError DosLock(DosHandle handle, uint32_t offset, uint32_t length) {
  int fd = handle;
  DiscardReadAhead(fd);
  short type = LockTypeFor(fd);
  int command = 0;
  int rc = TakeLock(fd, type, offset, length, &command);
  if (rc != 0 && (errno == ENOLCK || errno == EOPNOTSUPP)) return 0;  // no locks here
  if (rc != 0 && (errno == EAGAIN || errno == EACCES)) return DosLockViolation;
  if (rc != 0) return DosErrorFromErrno(errno, ErrnoSite::Other);
  HeldLocks.push_back({fd, static_cast<off_t>(offset), static_cast<off_t>(length), command});
  return 0;
}

DosError DosUnlock(DosHandle handle, uint32_t offset, uint32_t length) {
  int fd = handle;
  DiscardReadAhead(fd);
  for (size_t i = 0; i < HeldLocks.size(); ++i) {
    const HeldLock& held = HeldLocks[i];
    if (held.Fd == fd && held.Offset == offset && held.Length == length) {
      int rc = SetLock(fd, held.Command, F_UNLCK, held.Offset, held.Length);
      HeldLocks.erase(HeldLocks.begin() + static_cast<std::ptrdiff_t>(i));
      return rc == 0 ? 0 : DosErrorFromErrno(errno, ErrnoSite::Other);
    }
  }
  return DosLockViolation;  // DOS refuses to unlock a region that was not locked
}

DosError DosClose(DosHandle handle) {
  int fd = handle;
  ForgetConsoleDevice(fd);
  if (ReadAhead.Fd == fd) ForgetReadAhead();
  std::erase_if(HeldLocks, [fd](const HeldLock& held) { return held.Fd == fd; });
  // Linux closes the descriptor also when the close is interrupted.
  return close(fd) == 0 || errno == EINTR ? 0 : DosErrorFromErrno(errno, ErrnoSite::Other);
}

// The step of an early end (platform/common/exit_hooks.cpp).
void DosReleaseHeldLocks() {
  for (const HeldLock& held : HeldLocks) {
    (void)SetLock(held.Fd, held.Command, F_UNLCK, held.Offset, held.Length);
  }
  HeldLocks.clear();
}
