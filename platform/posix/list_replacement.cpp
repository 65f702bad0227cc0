// The output list on Linux, replaced only when complete. The fresh list is
// an unnamed file (O_TMPFILE) in the target's directory: a run killed
// before its commit, even by SIGKILL, leaves nothing behind. Only when it
// is complete is it flushed to the disk, given a hidden name (linkat) and
// renamed over the target; the directory is flushed after the rename. A
// crash at any moment thus leaves the previous list or the new one, whole.
// Where the file system has no unnamed files, the fresh list has its
// hidden name from the start, and every way out removes it.
//
// The target's directory is the one the walk reached, held open from the
// create to the rename: the fresh list is made, named, renamed and flushed
// relative to that descriptor, so that nobody who swaps a directory on
// the way for a link meanwhile can move the list, or its leftovers'
// removal, anywhere else. What the old list hands on (owner, group, mode,
// ACL, extended attributes, nodump) is read at the commit from the entry
// being replaced; until then a fresh list that replaces one is its
// runner's alone (0600), so that it never grants more than the old one.
//
// A process that dies without its cleanup (SIGKILL, a crash, a power cut)
// while its fresh list has a hidden name leaves that name behind: on most
// file systems only in the instant between the link and the rename. The
// next run for the same target removes it once nobody holds its lock (the
// rule both builds keep: platform/common/fresh_lock.cpp), and only when it
// is its own user's file. (A classic lock, where OFD locks are refused,
// goes at the close of the list's handle and is taken again at the commit,
// before the list has a name on most file systems.) Hidden names that are
// taken already, whoever planted them, are passed over for others nobody
// can guess. The output never replaces one of the run's inputs
// (platform/common/input_files.cpp, known here by device and inode); what
// the output's name means is platform/common/output_place.cpp's.
#include "platform/posix/list_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/common/fresh_lock.h"
#include "platform/common/input_files.h"
#include "platform/common/output_place.h"
#include "platform/common/replacement.h"
#include "platform/hidden_names.h"
#include "platform/host.h"
#include "platform/posix/console_device.h"
#include "platform/posix/errors.h"
#include "platform/posix/list_attributes.h"
#include "platform/posix/region_lock.h"

// ---- Files this run has opened for reading --------------------------------

// Linux knows a file by its device and inode (platform/common/input_files.h).
static FileIdentity IdentityOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

static bool IsInput(const struct stat& st) { return IsInputFile(IdentityOf(st)); }

void NoteInput(const struct stat& st) { NoteInputFile(IdentityOf(st)); }

// ---- Devices ------------------------------------------------------------------

// Where the output's place is no file (platform/common/output_place.h):
// opens NUL (/dev/null) or CON (standard output) into *handle, or sets *e
// to why there is no output (no such device here; a name that leads
// nowhere or whose lookup failed, where a list may be hidden: the walk's
// error). False for a file.
static bool OpenOutputDevice(const HostName& found, DosHandle* handle, DosError* e) {
  switch (OutputPlaceOf(found.Kind)) {
    case OutputPlace::File: return false;
    case OutputPlace::StandardOutput: *e = OpenConsoleDevice(handle); return true;
    case OutputPlace::NullDevice: {
      int fd = open("/dev/null", O_WRONLY | O_CLOEXEC | O_NOCTTY);
      *e = fd < 0 ? DosErrorFromErrno(errno, ErrnoSite::Open) : 0;
      if (fd >= 0) *handle = static_cast<DosHandle>(fd);
      return true;
    }
    case OutputPlace::NoDevice: *e = DosFileNotFound; return true;
    default: *e = found.Error; return true;
  }
}

// A FIFO that nobody reads yet is a busy file: waited for as a list that
// the host holds, 60 attempts a second apart, the break key ending the
// wait.
constexpr int ReaderAttempts = 60;
constexpr uint32_t ReaderWaitMs = 1000;

// An existing device or FIFO is written where it is, never cut (no
// O_TRUNC), and only when the descriptor opened is the object the walk
// found. A run as root writes none that another user owns.
static DosError OpenSpecialOutput(const HostName& found, DosHandle* handle) {
  if (geteuid() == 0 && found.Stat.st_uid != 0) return DosAccessDenied;
  int fd = -1;
  for (int attempt = 1; attempt <= ReaderAttempts; ++attempt) {
    fd = openat(found.Dir, found.Entry.c_str(),
                O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 || errno != ENXIO || !S_ISFIFO(found.Stat.st_mode)) break;
    if (attempt < ReaderAttempts) HostWait(ReaderWaitMs);
  }
  if (fd < 0 && errno == ENXIO && S_ISFIFO(found.Stat.st_mode)) return DosAccessDenied;  // still no reader
  if (fd < 0) return DosErrorFromErrno(errno, ErrnoSite::Open);
  struct stat st;
  if (fstat(fd, &st) != 0 || !IsWalkedObject(found, st)) {
    close(fd);
    return DosAccessDenied;
  }
  (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // a full pipe waits for its reader
  *handle = static_cast<DosHandle>(fd);
  return 0;
}

// ---- Hidden names and their locks -----------------------------------------------

static struct {
  bool Pending = false;
  bool Unnamed = false;    // O_TMPFILE: no name until the commit gives it one
  bool Replacing = false;  // made over an existing list: 0600 until the commit
  int Fd = -1;             // a second descriptor, open past the handle's close
  int Dir = -1;            // the target's directory, held from the create to the rename
  std::string Fresh;       // the hidden name in Dir
  std::string Target;      // the entry of Dir it replaces once complete
} Replacement;  // owned here

// A number nobody can guess, for the hidden names after the first.
static uint32_t Unpredictable() {
  uint32_t value = 0;
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) {
    return value;
  }
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(now.tv_nsec) ^ static_cast<uint32_t>(now.tv_sec * 2654435761u);
}

// The attempt-th hidden name for a fresh copy of target, in its directory:
// .NAME.<pid>.0 first, then .NAME.<pid>.<n> with n unpredictable, so that
// names planted in advance can take none but the first.
static std::string HiddenName(const std::string& target, int attempt) {
  uint32_t tail = attempt == 0 ? 0 : 1 + Unpredictable() % HiddenNameTailMost;
  return "." + target + "." + std::to_string(getpid()) + "." + std::to_string(tail);
}

// The process number in a hidden name that HiddenName could have made
// with this prefix (".NAME."), or 0 when name is none of them.
static pid_t HiddenNameProcess(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return 0;
  return static_cast<pid_t>(HiddenNameTailProcess(name.substr(prefix.size())));
}

// The step of the abandoned list's rule (platform/common/fresh_lock.h):
// process pid has ended when kill finds no such process; one that may
// not be signalled is still there. The number means nothing in another
// PID namespace, under Wine or on another machine.
bool HiddenListProcessGone(uint32_t pid) {
  if (static_cast<pid_t>(pid) == getpid()) return true;
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// A run holds a write lock over the whole of its fresh list from the
// moment the list has a name until the rename. Open-file-description locks
// reach across PID namespaces, and they conflict with the classic locks
// that Wine takes for the Windows build's own fresh lists (and with
// another machine's, where the file system carries locks), which process
// numbers cannot tell apart.
static FreshLock LockFresh(int fd, short type) {
  int command = 0;
  if (TakeLock(fd, type, 0, 0, &command) == 0) return FreshLock::Taken;
  return errno == EAGAIN || errno == EACCES ? FreshLock::Held : FreshLock::Unknown;
}

// Whether name in dir is still the file st describes: not removed, nor
// made anew by another run since.
static bool StillNamed(int dir, const char* name, const struct stat& st) {
  struct stat named;
  return fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameObject(named, st);
}

// Removes the hidden list name (of process pid) in dir when it is a
// regular file of this run's own user and no live run holds it
// (HiddenListAbandoned); its lock cannot be probed where this file system
// keeps none, or where it cannot be opened for reading. Another user's
// file of that shape is theirs.
static void RemoveIfAbandoned(int dir, const char* name, pid_t pid) {
  struct stat st;
  if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
      st.st_uid != geteuid()) {
    return;
  }
  int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat opened;
  bool same = fd >= 0 && fstat(fd, &opened) == 0 && SameObject(opened, st);
  FreshLock probe = same ? LockFresh(fd, F_RDLCK) : FreshLock::Unknown;
  bool abandoned = HiddenListAbandoned(probe, static_cast<uint32_t>(pid));
  if (abandoned && (fd < 0 || same) && StillNamed(dir, name, st)) (void)unlinkat(dir, name, 0);
  if (fd >= 0) close(fd);  // the probe's lock goes with it
}

// Removes the fresh lists that dead runs left beside target in dir under
// their hidden names.
static void RemoveLeftovers(int dir, const std::string& target) {
  std::string prefix = "." + target + ".";
  int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (d == nullptr) {
    if (fd >= 0) close(fd);
    return;
  }
  std::vector<std::pair<std::string, pid_t>> hidden;
  while (const dirent* e = readdir(d)) {
    if (pid_t pid = HiddenNameProcess(e->d_name, prefix)) hidden.emplace_back(e->d_name, pid);
  }
  for (const auto& [name, pid] : hidden) RemoveIfAbandoned(dir, name.c_str(), pid);
  closedir(d);
}

// ---- The fresh list -------------------------------------------------------------

// The checks an existing regular target must pass before it may be
// replaced: not one of this run's inputs, not read-only. A target that
// another process renamed away meanwhile is DosFileNotFound.
static DosError CheckReplaceable(const HostName& found) {
  if (IsInput(found.Stat)) return DosAccessDenied;
  if ((found.Stat.st_mode & 0222) == 0) return DosAccessDenied;  // the read-only attribute
  if (faccessat(found.Dir, found.Entry.c_str(), W_OK, AT_EACCESS) == 0) return 0;
  return errno == ENOENT ? DosFileNotFound : DosAccessDenied;
}

// The fallback: a named hidden file, created exclusively and locked at
// once. A name whose lock another run took in the instant before this
// one's (judging it a leftover) is given up to that run, as is one that
// was removed meanwhile, or one already taken: the next attempt takes
// another name.
static int OpenHidden(int dir, const std::string& target, mode_t mode, std::string* fresh) {
  for (int attempt = 0; attempt < HiddenNameAttempts; ++attempt) {
    *fresh = HiddenName(target, attempt);
    int fd = openat(dir, fresh->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC |
                                             O_NOCTTY, mode);
    if (fd < 0 && errno != EEXIST) return fd;
    if (fd < 0) continue;
    struct stat st;
    if (LockFresh(fd, F_WRLCK) != FreshLock::Held && fstat(fd, &st) == 0 &&
        StillNamed(dir, fresh->c_str(), st)) {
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

// The fresh list in the directory that holds found's entry; replacing: an
// existing list is to be replaced.
static DosError CreateFresh(const HostName& found, bool replacing, DosHandle* handle) {
  int dir = fcntl(found.Dir, F_DUPFD_CLOEXEC, 0);
  if (dir < 0) return DosErrorFromErrno(errno, ErrnoSite::Open);
  RemoveLeftovers(dir, found.Entry);
  mode_t mode = replacing ? 0600 : 0666;
  std::string fresh;
  int fd = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, mode);
  bool unnamed = fd >= 0;
  if (unnamed) (void)LockFresh(fd, F_WRLCK);  // held when the commit gives it a name
  if (!unnamed && RefusesUnnamed(errno)) fd = OpenHidden(dir, found.Entry, mode, &fresh);
  int kept = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
  if (kept < 0) {
    DosError e = errno == EEXIST ? DosAccessDenied : DosErrorFromErrno(errno, ErrnoSite::Open);
    if (fd >= 0) close(fd);
    if (fd >= 0 && !unnamed) (void)unlinkat(dir, fresh.c_str(), 0);
    close(dir);
    return e;
  }
  Replacement = {true, unnamed, replacing, kept, dir, fresh, found.Entry};
  *handle = static_cast<DosHandle>(fd);
  return 0;
}

static DosError CreateReplacing(const HostName& found, DosHandle* handle) {
  DosError e = 0;
  if (OpenOutputDevice(found, handle, &e)) return e;
  if (found.Object < 0) return CreateFresh(found, false, handle);  // new, or where a link points
  if (S_ISDIR(found.Stat.st_mode)) return DosAccessDenied;
  if (!S_ISREG(found.Stat.st_mode)) return OpenSpecialOutput(found, handle);
  e = CheckReplaceable(found);
  // Renamed away by another process since the walk: a new list, not a failed create.
  if (e == DosFileNotFound) return CreateFresh(found, false, handle);
  if (e != 0) return e;
  return CreateFresh(found, true, handle);
}

DosError DosCreateReplacing(std::string_view name, DosHandle* handle) {
  HostName found = ResolveDosName(name);
  DosError e = CreateReplacing(found, handle);
  ReleaseHostName(&found);
  return e;
}

// ---- The commit -----------------------------------------------------------------

// Gives the unnamed fd a name in dir, through /proc; where /proc is not
// mounted, AT_EMPTY_PATH does the same (for a process with
// CAP_DAC_READ_SEARCH).
static int LinkUnnamed(int fd, int dir, const std::string& name) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT) return -1;
  return linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH);
}

static DosError NameFresh() {
  for (int attempt = 0; attempt < HiddenNameAttempts; ++attempt) {
    std::string fresh = HiddenName(Replacement.Target, attempt);
    if (LinkUnnamed(Replacement.Fd, Replacement.Dir, fresh) == 0) {
      Replacement.Fresh = fresh;
      Replacement.Unnamed = false;
      return 0;
    }
    if (errno != EEXIST) return DosErrorFromErrno(errno, ErrnoSite::Other);
  }
  return DosAccessDenied;
}

// The mode a new list has: 0666 under the umask.
static mode_t NewListMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// What the entry being replaced hands on, read from it now; a fresh list
// made 0600 for a list that is gone meanwhile (or is no list) becomes as a
// new one.
static void HandOn() {
  struct stat st;
  bool list = fstatat(Replacement.Dir, Replacement.Target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
              S_ISREG(st.st_mode);
  if (list) {
    TakeOverAttributes(Replacement.Fd, Replacement.Dir, Replacement.Target.c_str(), st);
  } else if (Replacement.Replacing) {
    (void)fchmod(Replacement.Fd, NewListMode());
  }
}

// The directory's new entry reaches the disk too. Its failure is not the
// run's: the list is in place and whole, and some file systems cannot
// flush a directory at all.
static void FlushDirectory(int dir) {
  int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

static void EndReplacement() {
  close(Replacement.Fd);
  close(Replacement.Dir);
  Replacement.Pending = false;
}

// The fresh list's hidden name goes with it, unless another run's file
// has taken that name since.
static void DropFresh() {
  struct stat st;
  if (!Replacement.Unnamed && fstat(Replacement.Fd, &st) == 0 &&
      StillNamed(Replacement.Dir, Replacement.Fresh.c_str(), st)) {
    (void)unlinkat(Replacement.Dir, Replacement.Fresh.c_str(), 0);
  }
  EndReplacement();
}

// The steps of the commit (platform/common/replacement.cpp).
bool ReplacementPending() { return Replacement.Pending; }

DosError ReplacementFlush() {
  (void)LockFresh(Replacement.Fd, F_WRLCK);  // again: a classic lock went with the handle's close
  return fsync(Replacement.Fd) == 0 ? 0 : DosErrorFromErrno(errno, ErrnoSite::Write);
}

DosError ReplacementPutInPlace() {
  struct stat st;
  if (fstatat(Replacement.Dir, Replacement.Target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      IsInput(st)) {
    return DosAccessDenied;
  }
  HandOn();
  if (Replacement.Unnamed && NameFresh() != 0) return DosAccessDenied;
  HostCheckBreak();
  if (renameat(Replacement.Dir, Replacement.Fresh.c_str(), Replacement.Dir,
               Replacement.Target.c_str()) != 0) {
    return DosAccessDenied;
  }
  return 0;
}

void ReplacementDrop() { DropFresh(); }

void ReplacementKeep() {
  FlushDirectory(Replacement.Dir);
  EndReplacement();
}
