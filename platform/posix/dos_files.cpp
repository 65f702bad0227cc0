// DOS file services on Linux. What stands in for what, and where they differ:
//   open (3Dh)    open(2) with O_CLOEXEC | O_NONBLOCK, so that a FIFO cannot
//                 hang it; only regular files open (a directory is error 5,
//                 as DOS refuses one). Linux has no deny modes, and no host
//                 on Linux shows its deny modes to other processes, so the
//                 sharing bits of the open-mode byte select nothing.
//   create (3Ch)  open(2) with O_CREAT | O_TRUNC, mode 0666 under the umask.
//   read (3Fh)    read(2), served through a per-handle read-ahead: DOS served
//                 small reads from its disk buffers, Linux would make each a
//                 system call. A seek, a write, a lock, an unlock or a close
//                 discards it.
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
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/host.h"
#include "platform/posix/errors.h"
#include "platform/posix/exit_cleanup.h"

// ---- Names ---------------------------------------------------------------

static bool SameIgnoringCase(const char* a, std::string_view b) {
  size_t i = 0;
  for (; a[i] != '\0' && i < b.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return a[i] == '\0' && i == b.size();
}

static bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of directory dir that matches component without regard to
// ASCII case; among several, the lowest in byte order. Empty when none.
static std::string CaseMatch(const std::string& dir, std::string_view component) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return {};
  std::string best;
  while (const dirent* e = readdir(d)) {
    if (SameIgnoringCase(e->d_name, component) && (best.empty() || best > e->d_name)) {
      best = e->d_name;
    }
  }
  closedir(d);
  return best;
}

static std::string_view WithoutDrive(std::string_view name) {
  bool letter = name.size() >= 2 && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z');
  return letter && name[1] == ':' ? name.substr(2) : name;
}

static bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string ResolveDosName(std::string_view dosName) {
  std::string_view name = WithoutDrive(dosName);
  std::string path(!name.empty() && IsSeparator(name[0]) ? 1 : 0, '/');
  bool found = true;  // every component so far exists
  size_t i = 0;
  while (i < name.size()) {
    while (i < name.size() && IsSeparator(name[i])) ++i;
    size_t end = i;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (end == i) break;
    std::string_view component = name.substr(i, end - i);
    std::string dir = path;
    if (!path.empty() && path.back() != '/') path += '/';
    std::string exact = path + std::string(component);
    if (found && component != "." && component != ".." && !Exists(exact)) {
      std::string match = CaseMatch(dir, component);
      found = !match.empty();
      if (found) exact = path + match;
    }
    path = exact;
    i = end;
  }
  if (path.empty() && !dosName.empty()) return std::string(1, '.');  // a drive alone: here
  return path;
}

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

// read(2), restarted after a signal that asks for nothing.
static ssize_t ReadSome(int fd, void* buffer, size_t count) {
  for (;;) {
    ssize_t n = read(fd, buffer, count);
    if (n >= 0 || errno != EINTR) return n;
    HostCheckBreak();
  }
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

DosError DosRead(DosHandle handle, void* buffer, uint16_t count, uint16_t* got) {
  int fd = handle;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (count >= DirectReadSize) {
    DiscardReadAhead(fd);
    return ReadDirect(fd, out, count, got);
  }
  if (ReadAhead.Fd != fd) {
    DiscardReadAhead(ReadAhead.Fd);
    ReadAhead.Fd = fd;
  }
  size_t total = 0;
  while (total < count) {
    if (ReadAhead.Next == ReadAhead.Filled) {
      ssize_t n = ReadSome(fd, ReadAhead.Bytes, ReadAheadSize);
      if (n < 0) return DosErrorFromErrno(errno, ErrnoSite::Other);
      if (n == 0) break;
      ReadAhead.Next = 0;
      ReadAhead.Filled = static_cast<size_t>(n);
    }
    size_t take = std::min<size_t>(count - total, ReadAhead.Filled - ReadAhead.Next);
    std::memcpy(out + total, ReadAhead.Bytes + ReadAhead.Next, take);
    ReadAhead.Next += take;
    total += take;
  }
  *got = static_cast<uint16_t>(total);
  return 0;
}

// ---- Opening, writing, seeking, closing ------------------------------------

static DosError OpenRegular(const std::string& path, int flags, DosHandle* handle) {
  int fd = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return DosErrorFromErrno(errno, ErrnoSite::Open);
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
  return OpenRegular(ResolveDosName(name), Access[access], handle);
}

// DOS keeps no attributes for a Linux file; what palvorn asks of them is
// whether a name is a directory, a device or a file, and stat(2) tells.
DosError DosGetAttributes(std::string_view name, uint16_t* attributes) {
  struct stat st;
  if (stat(ResolveDosName(name).c_str(), &st) != 0) return DosErrorFromErrno(errno, ErrnoSite::Other);
  *attributes = S_ISDIR(st.st_mode) ? DosAttributeDirectory
                : S_ISREG(st.st_mode) ? 0
                                      : DosAttributeDevice;
  return 0;
}

DosError DosCreate(std::string_view name, DosHandle* handle) {
  std::string path = ResolveDosName(name);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return DosErrorFromErrno(errno, ErrnoSite::Open);
  *handle = static_cast<DosHandle>(fd);
  return 0;
}

DosError DosWrite(DosHandle handle, const void* buffer, uint16_t count) {
  int fd = handle;
  DiscardReadAhead(fd);
  if (count == 0) {
    off_t position = lseek(fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate(fd, position) != 0) {
      return DosErrorFromErrno(errno, ErrnoSite::Write);
    }
    return 0;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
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
  if (ReadAhead.Fd == fd) ForgetReadAhead();
  std::erase_if(HeldLocks, [fd](const HeldLock& held) { return held.Fd == fd; });
  return close(fd) == 0 ? 0 : DosErrorFromErrno(errno, ErrnoSite::Other);
}

// ---- The output list, replaced only when complete ------------------------------

static struct {
  bool Pending = false;
  std::string Fresh;   // the file being written, beside the target
  std::string Target;  // what it replaces once complete
} Replacement;  // owned here

static bool IsNulDevice(std::string_view name) { return SameIgnoringCase("NUL", WithoutDrive(name)); }

static std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

static std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The checks an existing regular target must pass before it may be
// replaced: not one of this run's inputs, not read-only.
static DosError CheckReplaceable(const std::string& path, const struct stat& st) {
  if (IsInput(st)) return DosAccessDenied;
  if ((st.st_mode & 0222) == 0) return DosAccessDenied;  // the read-only attribute
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return DosAccessDenied;
  return 0;
}

static DosError CreateFresh(const std::string& target, mode_t keepMode, DosHandle* handle) {
  std::string stem = DirectoryOf(target) + "/." + BaseOf(target) + "." +
                     std::to_string(getpid()) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string fresh = stem + std::to_string(attempt);
    int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return DosErrorFromErrno(errno, ErrnoSite::Open);
    if (keepMode != 0) (void)fchmod(fd, keepMode);
    Replacement = {true, fresh, target};
    *handle = static_cast<DosHandle>(fd);
    return 0;
  }
  return DosAccessDenied;
}

DosError DosCreateReplacing(std::string_view name, DosHandle* handle) {
  std::string path = IsNulDevice(name) ? "/dev/null" : ResolveDosName(name);
  if (path.empty()) return DosFileNotFound;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return DosErrorFromErrno(errno, ErrnoSite::Open);
    return CreateFresh(path, 0, handle);
  }
  if (S_ISDIR(st.st_mode)) return DosAccessDenied;
  if (!S_ISREG(st.st_mode)) {  // a device or a FIFO: written where it is
    int fd = -1;
    while ((fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY)) < 0 &&
           errno == EINTR) {
      HostCheckBreak();  // a FIFO waits for its reader; the break key ends the wait
    }
    if (fd < 0) return DosErrorFromErrno(errno, ErrnoSite::Open);
    *handle = static_cast<DosHandle>(fd);
    return 0;
  }
  if (DosError e = CheckReplaceable(path, st)) return e;
  char real[PATH_MAX];  // a link to the list stays a link
  std::string target = realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
  return CreateFresh(target, st.st_mode & 07777, handle);
}

DosError DosCommitReplacement() {
  if (!Replacement.Pending) return 0;
  struct stat st;
  DosError e = 0;
  if (stat(Replacement.Target.c_str(), &st) == 0 && IsInput(st)) e = DosAccessDenied;
  if (e == 0 && rename(Replacement.Fresh.c_str(), Replacement.Target.c_str()) != 0) {
    e = DosErrorFromErrno(errno, ErrnoSite::Other);
  }
  if (e != 0) unlink(Replacement.Fresh.c_str());
  Replacement.Pending = false;
  return e;
}

void DosReleaseForExit() {
  for (const HeldLock& held : HeldLocks) {
    (void)SetLock(held.Fd, held.Command, F_UNLCK, held.Offset, held.Length);
  }
  HeldLocks.clear();
  if (Replacement.Pending) unlink(Replacement.Fresh.c_str());
  Replacement.Pending = false;
}
