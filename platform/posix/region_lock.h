// A region lock on Linux as the file services and the fresh list's lock
// both take it: an open-file-description lock, which belongs to the open
// file as a DOS handle's lock does, or a classic POSIX lock where the
// file system refuses OFD locks (EINVAL).
#pragma once

#include <fcntl.h>

#include <cerrno>

// fcntl(2) of command (F_OFD_SETLK or F_SETLK) with a lock of type over
// offset and the length bytes after it; a length of 0 runs to the end and
// beyond. 0, or -1 with errno.
inline int SetLock(int fd, int command, short type, off_t offset, off_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  fl.l_pid = 0;  // required for OFD locks
  return fcntl(fd, command, &fl);
}

// The lock as an OFD lock, or as a classic one where those are refused;
// *command is the one that answered, for the unlock.
inline int TakeLock(int fd, short type, off_t offset, off_t length, int* command) {
  *command = F_OFD_SETLK;
  int rc = SetLock(fd, *command, type, offset, length);
  if (rc != 0 && errno == EINVAL) {
    *command = F_SETLK;
    rc = SetLock(fd, *command, type, offset, length);
  }
  return rc;
}
