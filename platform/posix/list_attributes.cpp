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
#include <string>
#include <vector>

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

void TakeOverAttributes(int fd, int dir, const char* old, const struct stat& st) {
  int from = openat(dir, old, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat now;
  bool same = from >= 0 && fstat(from, &now) == 0 && now.st_dev == st.st_dev &&
              now.st_ino == st.st_ino;
  TakeOverOwner(fd, same ? now : st);
  if (same) {
    TakeOverExtendedAttributes(fd, from);
    TakeOverNoDump(fd, from);
  }
  if (from >= 0) close(from);
}
