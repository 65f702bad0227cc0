// The fresh list takes over what the list it replaces carries beyond its
// bytes, so that a replacement changes who may read it in no way: the
// owner, group and mode, then every extended attribute as it is (the ACL,
// system.posix_acl_access, among them), then the nodump flag. Immutable
// and append-only are never set: they refuse the replacement itself.
#include "platform/posix/list_attributes.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/posix/descriptor_walk.h"

// Owner, group and mode, as far as the system lets this process: root
// keeps all three; another user keeps the group where it is one of its
// own, and the mode. The owner comes first, since a change of owner clears
// the set-id bits.
static void TakeOverOwner(int fd, const struct stat& old) {
  if (fchown(fd, old.st_uid, old.st_gid) != 0) (void)fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  (void)fchmod(fd, old.st_mode & 07777);
}

// The names of fd's extended attributes; none where it has none or the
// file system keeps none.
static std::vector<std::string> AttributeNames(int fd) {
  ssize_t size = flistxattr(fd, nullptr, 0);
  std::vector<char> packed(size > 0 ? static_cast<size_t>(size) : 0);
  size = packed.empty() ? 0 : flistxattr(fd, packed.data(), packed.size());
  std::vector<std::string> names;
  for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(names.back().size()) + 1) {
    names.emplace_back(packed.data() + at);  // each name ends with a zero byte
  }
  return names;
}

// Every extended attribute of from on to, as it is; those that to has and
// from has not (a directory's default ACL, inherited) are taken away.
static void TakeOverExtendedAttributes(int to, int from) {
  std::vector<std::string> names = AttributeNames(from);
  std::vector<char> value;
  for (const std::string& name : names) {
    ssize_t size = fgetxattr(from, name.c_str(), nullptr, 0);
    value.resize(size > 0 ? static_cast<size_t>(size) : 0);
    if (size < 0 || fgetxattr(from, name.c_str(), value.data(), value.size()) != size) continue;
    (void)fsetxattr(to, name.c_str(), value.data(), value.size(), 0);
  }
  for (const std::string& name : AttributeNames(to)) {
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      (void)fremovexattr(to, name.c_str());
    }
  }
}

// nodump, which backups read: the one inode flag a list hands on.
static void TakeOverNoDump(int to, int from) {
  int flags = 0, fresh = 0;
  if (ioctl(from, FS_IOC_GETFLAGS, &flags) != 0 || (flags & FS_NODUMP_FL) == 0) return;
  if (ioctl(to, FS_IOC_GETFLAGS, &fresh) != 0) return;
  fresh |= FS_NODUMP_FL;
  (void)ioctl(to, FS_IOC_SETFLAGS, &fresh);
}

// The list old in dir, opened for reading only where it is still the
// regular file st describes: looked at first without opening it (O_PATH),
// then opened as that very file through /proc, so that nothing put under
// its name meanwhile (a FIFO, a device) is ever opened. Where /proc is not
// mounted, opened by its name and checked after. -1 where it is not.
static int OpenSameList(int dir, const char* old, const struct stat& st, struct stat* now) {
  int path = openat(dir, old, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (path < 0) return -1;
  int fd = -1;
  if (fstat(path, now) == 0 && S_ISREG(now->st_mode) && SameObject(*now, st)) {
    std::string self = "/proc/self/fd/" + std::to_string(path);
    fd = open(self.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      fd = openat(dir, old, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
  }
  close(path);
  struct stat opened;
  if (fd >= 0 && (fstat(fd, &opened) != 0 || !SameObject(opened, st))) {
    close(fd);
    fd = -1;
  }
  return fd;
}

void TakeOverAttributes(int fd, int dir, const char* old, const struct stat& st) {
  struct stat now;
  int from = OpenSameList(dir, old, st, &now);
  TakeOverOwner(fd, from >= 0 ? now : st);
  if (from < 0) return;
  TakeOverExtendedAttributes(fd, from);
  TakeOverNoDump(fd, from);
  close(from);
}
