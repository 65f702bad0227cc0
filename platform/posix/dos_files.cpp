// DOS file services on Linux. What stands in for what, and where they differ:
//   open (3Dh)    open(2) with O_CLOEXEC | O_NONBLOCK, so that a FIFO cannot
//                 hang it; only regular files open (a directory is error 5,
//                 as DOS refuses one). Linux has no deny modes, and no host
//                 on Linux shows its deny modes to other processes, so the
//                 sharing bits of the open-mode byte select nothing.
//   names         a DOS name is found on Linux by ResolveDosName
//                 (dos_names.cpp), which follows every link on its way; a
//                 device is never a file that opens, and as the output NUL
//                 is /dev/null and CON standard output.
//   create (3Ch)  open(2) with O_CREAT | O_TRUNC, mode 0666 under the umask;
//                 the output list instead is an unnamed file (O_TMPFILE) that
//                 takes the target's place, with its mode, owner, group,
//                 ACL, extended attributes and nodump flag, only when
//                 complete and flushed.
//   read (3Fh)    read(2), served through a per-handle read-ahead: DOS served
//                 small reads from its disk buffers, Linux would make each a
//                 system call. A seek, a write, a lock, an unlock or a close
//                 discards it. A window read hands out the read-ahead's
//                 bytes where they stand.
//   write (40h)   write(2), continued after short writes; a write of zero
//                 bytes cuts the file at the position, as DOS does (ftruncate).
//   attributes    stat(2): a directory, a device or FIFO, or a file.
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
#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/hidden_names.h"
#include "platform/host.h"
#include "platform/posix/console_device.h"
#include "platform/posix/dos_names.h"
#include "platform/posix/errors.h"
#include "platform/posix/exit_cleanup.h"
#include "platform/posix/list_attributes.h"

// ---- Files this run has opened for reading --------------------------------

struct FileId {
  dev_t Device;
  ino_t Inode;
};
static std::vector<FileId> InputFiles;  // owned here: never replaced by the output

static void NoteInput(const struct stat& st) {
  for (const FileId& id : InputFiles) {
    if (id.Device == st.st_dev && id.Inode == st.st_ino) return;
  }
  InputFiles.push_back({st.st_dev, st.st_ino});
}

static bool IsInput(const struct stat& st) {
  for (const FileId& id : InputFiles) {
    if (id.Device == st.st_dev && id.Inode == st.st_ino) return true;
  }
  return false;
}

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

// The walk has followed every link on the name's way, so a link met here
// (O_NOFOLLOW) was put there since: refused.
static DosError OpenRegular(const std::string& path, int flags, DosHandle* handle) {
  int fd = -1;
  while ((fd = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW)) < 0 &&
         errno == EINTR) {
    HostCheckBreak();
  }
  if (fd < 0) return LookupError(errno);  // there, unless it is not found
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fd > 0xFFFE) {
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
  if (access > 2) return 12;  // invalid access code
  HostName found = ResolveDosName(name);
  // A device or a refused name is not found, at once; a name whose lookup
  // failed is there but cannot be opened, as a file another process holds.
  if (found.Kind != HostNameKind::File) return found.Error;
  return OpenRegular(found.Path, Access[access], handle);
}

// DOS keeps no attributes for a Linux file; what palvorn asks of them is
// whether a name is a directory, a device or a file, and stat(2) tells. A
// name that cannot be reached counts as a file, there but not to be opened.
DosError DosGetAttributes(std::string_view name, uint16_t* attributes) {
  HostName found = ResolveDosName(name);
  if (found.Kind == HostNameKind::Unreachable) {
    *attributes = 0;
    return 0;
  }
  if (found.Kind != HostNameKind::File) return found.Error;
  struct stat st;
  if (lstat(found.Path.c_str(), &st) != 0) {
    DosError e = LookupError(errno);
    *attributes = 0;
    return e <= 3 ? e : 0;
  }
  *attributes = S_ISDIR(st.st_mode) ? DosAttributeDirectory
                : S_ISREG(st.st_mode) ? 0
                                      : DosAttributeDevice;
  return 0;
}

// The output's own place: NUL is /dev/null, CON standard output; other
// devices, names that lead nowhere and names whose lookup failed (a list
// there may be hidden) cannot be written. Empty for CON.
static DosError OutputPath(const HostName& found, std::string* path) {
  switch (found.Kind) {
    case HostNameKind::File: *path = found.Path; return 0;
    case HostNameKind::NullDevice: *path = "/dev/null"; return 0;
    case HostNameKind::ConsoleDevice: path->clear(); return 0;
    case HostNameKind::OtherDevice: return DosFileNotFound;
    default: return found.Error;
  }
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

static int SetLock(int fd, int command, short type, off_t offset, off_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  fl.l_pid = 0;  // required for OFD locks
  return fcntl(fd, command, &fl);
}

DosError DosLock(DosHandle handle, uint32_t offset, uint32_t length) {
  int fd = handle;
  DiscardReadAhead(fd);
  short type = LockTypeFor(fd);
  int command = F_OFD_SETLK;
  int rc = SetLock(fd, command, type, offset, length);
  if (rc != 0 && errno == EINVAL) {
    command = F_SETLK;
    rc = SetLock(fd, command, type, offset, length);
  }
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
  return 33;  // DOS refuses to unlock a region that was not locked
}

DosError DosClose(DosHandle handle) {
  int fd = handle;
  ForgetConsoleDevice(fd);
  if (ReadAhead.Fd == fd) ForgetReadAhead();
  std::erase_if(HeldLocks, [fd](const HeldLock& held) { return held.Fd == fd; });
  // Linux closes the descriptor also when the close is interrupted.
  return close(fd) == 0 || errno == EINTR ? 0 : DosErrorFromErrno(errno, ErrnoSite::Other);
}

// ---- The output list, replaced only when complete ------------------------------
//
// The fresh list is an unnamed file in the target's directory (O_TMPFILE):
// a run killed before its commit, even by SIGKILL, leaves nothing behind.
// Only when it is complete is it flushed to the disk, given a hidden name
// (linkat) and renamed over the target; the directory is flushed after the
// rename. A crash at any moment thus leaves the previous list or the new
// one, whole. Where the file system has no unnamed files, the fresh list
// has its hidden name from the start, and every way out removes it.
//
// A process that dies without its cleanup (SIGKILL, a crash, a power cut)
// while its fresh list has a hidden name leaves that name behind: on most
// file systems only in the instant between the link and the rename. The
// next run for the same target removes it once nobody holds its lock. (A
// classic lock, where OFD locks are refused, goes at the close of the
// list's handle and is taken again at the commit, before the list has a
// name on most file systems.)

static struct {
  bool Pending = false;
  bool Unnamed = false;  // O_TMPFILE: no name until the commit gives it one
  int Fd = -1;           // a second descriptor, open past the handle's close
  std::string Fresh;     // the hidden name beside the target
  std::string Target;    // what it replaces once complete
} Replacement;  // owned here

static std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

static std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The attempt-th hidden name for a fresh copy of target:
// .NAME.<pid>.<attempt> in the target's directory.
static std::string HiddenName(const std::string& target, int attempt) {
  return DirectoryOf(target) + "/." + BaseOf(target) + "." + std::to_string(getpid()) + "." +
         std::to_string(attempt);
}

// The process number in a hidden name that HiddenName could have made
// with this prefix (".NAME."), or 0 when name is none of them.
static pid_t HiddenNameProcess(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return 0;
  return static_cast<pid_t>(HiddenNameTailProcess(name.substr(prefix.size())));
}

// True while process pid may still be writing its fresh list: it exists
// (kill says so, or that it may not be signalled) and it is not this one,
// which has made none yet. Only where a hidden list cannot be probed for
// its lock: the number means nothing in another PID namespace, under Wine
// or on another machine.
static bool StillRunning(pid_t pid) {
  if (pid == getpid()) return false;
  return kill(pid, 0) == 0 || errno != ESRCH;
}

// A run holds a write lock over the whole of its fresh list from the
// moment the list has a name until the rename; another run removes a
// hidden list only when it can lock it itself. Open-file-description locks
// reach across PID namespaces, and they conflict with the classic locks
// that Wine takes for the Windows build's own fresh lists (and with
// another machine's, where the file system carries locks), which process
// numbers cannot tell apart.
enum class FreshLock : uint8_t { Taken, Held, Unknown };

static FreshLock LockFresh(int fd, short type) {
  int rc = SetLock(fd, F_OFD_SETLK, type, 0, 0);
  if (rc != 0 && errno == EINVAL) rc = SetLock(fd, F_SETLK, type, 0, 0);
  if (rc == 0) return FreshLock::Taken;
  return errno == EAGAIN || errno == EACCES ? FreshLock::Held : FreshLock::Unknown;
}

static bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether name in dir is still the file st describes: not removed, nor
// made anew by another run since.
static bool StillNamed(int dir, const char* name, const struct stat& st) {
  struct stat named;
  return fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(named, st);
}

// Removes the hidden list name (of process pid) in dir when no live run
// holds it: its lock can be taken, so its run has ended, wherever it ran;
// or, where it cannot be probed (no locks on this file system, or no
// read access), its process is gone from this machine. Regular files only.
static void RemoveIfAbandoned(int dir, const char* name, pid_t pid) {
  struct stat st;
  if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
  int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  FreshLock probe = fd >= 0 ? LockFresh(fd, F_RDLCK) : FreshLock::Unknown;
  bool abandoned = probe == FreshLock::Taken || (probe == FreshLock::Unknown && !StillRunning(pid));
  if (abandoned && StillNamed(dir, name, st)) (void)unlinkat(dir, name, 0);
  if (fd >= 0) close(fd);  // the probe's lock goes with it
}

// Removes the fresh lists that dead runs left beside target under their
// hidden names.
static void RemoveLeftovers(const std::string& target) {
  std::string prefix = "." + BaseOf(target) + ".";
  DIR* d = opendir(DirectoryOf(target).c_str());
  if (d == nullptr) return;
  std::vector<std::pair<std::string, pid_t>> hidden;
  while (const dirent* e = readdir(d)) {
    if (pid_t pid = HiddenNameProcess(e->d_name, prefix)) hidden.emplace_back(e->d_name, pid);
  }
  for (const auto& [name, pid] : hidden) RemoveIfAbandoned(dirfd(d), name.c_str(), pid);
  closedir(d);
}

// The checks an existing regular target must pass before it may be
// replaced: not one of this run's inputs, not read-only. A target that
// another process renamed away meanwhile is DosFileNotFound.
static DosError CheckReplaceable(const std::string& path, const struct stat& st) {
  if (IsInput(st)) return DosAccessDenied;
  if ((st.st_mode & 0222) == 0) return DosAccessDenied;  // the read-only attribute
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return 0;
  return errno == ENOENT ? DosFileNotFound : DosAccessDenied;
}

// An unnamed file in directory dir, or -1 with errno set.
static int OpenUnnamed(const std::string& dir) {
  return open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0666);
}

// The fallback: a named hidden file, created exclusively and locked at
// once. A name whose lock another run took in the instant before this
// one's (judging it a leftover) is given up to that run, as is one that
// was removed meanwhile: the next attempt takes another name.
static int OpenHidden(const std::string& target, std::string* fresh) {
  for (int attempt = 0; attempt < HiddenNameAttempts; ++attempt) {
    *fresh = HiddenName(target, attempt);
    int fd = open(fresh->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && errno != EEXIST) return fd;
    if (fd < 0) continue;
    struct stat st;
    if (LockFresh(fd, F_WRLCK) != FreshLock::Held && fstat(fd, &st) == 0 &&
        StillNamed(AT_FDCWD, fresh->c_str(), st)) {
      return fd;
    }
    close(fd);
  }
  errno = EEXIST;
  return -1;
}

// File systems without unnamed files say so in one of three ways: the
// call is not supported, or (kernels before O_TMPFILE) the flags read as
// an open of the directory, or as invalid.
static bool RefusesUnnamed(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// old: the list being replaced, or null for a new one.
static DosError CreateFresh(const std::string& target, const struct stat* old, DosHandle* handle) {
  RemoveLeftovers(target);
  std::string fresh;
  int fd = OpenUnnamed(DirectoryOf(target));
  bool unnamed = fd >= 0;
  if (unnamed) (void)LockFresh(fd, F_WRLCK);  // held when the commit gives it a name
  if (!unnamed && RefusesUnnamed(errno)) fd = OpenHidden(target, &fresh);
  if (fd < 0) return errno == EEXIST ? DosAccessDenied : DosErrorFromErrno(errno, ErrnoSite::Open);
  int kept = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (kept < 0) {
    DosError e = DosErrorFromErrno(errno, ErrnoSite::Open);
    close(fd);
    if (!unnamed) unlink(fresh.c_str());
    return e;
  }
  if (old != nullptr) TakeOverAttributes(fd, target, *old);
  Replacement = {true, unnamed, kept, fresh, target};
  *handle = static_cast<DosHandle>(fd);
  return 0;
}

DosError DosCreateReplacing(std::string_view name, DosHandle* handle) {
  std::string path;
  if (DosError e = OutputPath(ResolveDosName(name), &path)) return e;
  if (path.empty()) return OpenConsoleDevice(handle);  // written directly, nothing to replace
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return DosErrorFromErrno(errno, ErrnoSite::Open);
    return CreateFresh(path, nullptr, handle);  // new, or where a dangling link points
  }
  if (S_ISDIR(st.st_mode)) return DosAccessDenied;
  if (!S_ISREG(st.st_mode)) {  // a device or a FIFO: written where it is
    int fd = -1;
    while ((fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW)) < 0 &&
           errno == EINTR) {
      HostCheckBreak();  // a FIFO waits for its reader; the break key ends the wait
    }
    if (fd < 0) return DosErrorFromErrno(errno, ErrnoSite::Open);
    *handle = static_cast<DosHandle>(fd);
    return 0;
  }
  DosError e = CheckReplaceable(path, st);
  // Renamed away by another process since the stat: a new list, not a failed create.
  if (e == DosFileNotFound) return CreateFresh(path, nullptr, handle);
  if (e != 0) return e;
  return CreateFresh(path, &st, handle);
}

// Gives the unnamed fd a name, through /proc; where /proc is not mounted,
// AT_EMPTY_PATH does the same (for a process with CAP_DAC_READ_SEARCH).
static int LinkUnnamed(int fd, const std::string& name) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT) return -1;
  return linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
}

static DosError NameFresh() {
  for (int attempt = 0; attempt < HiddenNameAttempts; ++attempt) {
    std::string fresh = HiddenName(Replacement.Target, attempt);
    if (LinkUnnamed(Replacement.Fd, fresh) == 0) {
      Replacement.Fresh = fresh;
      Replacement.Unnamed = false;
      return 0;
    }
    if (errno != EEXIST) return DosErrorFromErrno(errno, ErrnoSite::Other);
  }
  return DosAccessDenied;
}

// The directory's new entry reaches the disk too. Its failure is not the
// run's: the list is in place and whole, and some file systems cannot
// flush a directory at all.
static void FlushDirectory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

static void DropFresh() {
  if (!Replacement.Unnamed) unlink(Replacement.Fresh.c_str());
  close(Replacement.Fd);
  Replacement.Pending = false;
}

// A refused replacement is DosAccessDenied; a flush that fails is the
// error number of a failed write, never 5. The rename is the moment the
// run completes: a break or termination signal noted before it ends the
// run with the previous list in place (and the fresh one removed); one
// noted after it no longer counts (the driver completes the run).
static DosError Replace() {
  (void)LockFresh(Replacement.Fd, F_WRLCK);  // again: a classic lock went with the handle's close
  if (fsync(Replacement.Fd) != 0) {
    DosError e = DosErrorFromErrno(errno, ErrnoSite::Write);
    return e == DosAccessDenied ? DosGeneralFailure : e;
  }
  HostCheckBreak();
  struct stat st;
  if (stat(Replacement.Target.c_str(), &st) == 0 && IsInput(st)) return DosAccessDenied;
  if (Replacement.Unnamed && NameFresh() != 0) return DosAccessDenied;
  HostCheckBreak();
  if (rename(Replacement.Fresh.c_str(), Replacement.Target.c_str()) != 0) return DosAccessDenied;
  return 0;
}

DosError DosCommitReplacement() {
  if (!Replacement.Pending) return 0;
  DosError e = Replace();
  if (e != 0) {
    DropFresh();
    return e;
  }
  close(Replacement.Fd);
  Replacement.Pending = false;
  FlushDirectory(DirectoryOf(Replacement.Target));
  return 0;
}

void DosReleaseForExit() {
  for (const HeldLock& held : HeldLocks) {
    (void)SetLock(held.Fd, held.Command, F_UNLCK, held.Offset, held.Length);
  }
  HeldLocks.clear();
  if (Replacement.Pending) DropFresh();
}
