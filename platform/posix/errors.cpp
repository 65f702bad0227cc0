// errno to DOS error numbers: the table that lets a refused Linux call be
// answered as DOS would have answered it.
#include "platform/posix/errors.h"

#include <cerrno>

uint16_t DosErrorFromErrno(int error, ErrnoSite site) {
  switch (error) {
    case ENOENT: return 2;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return 3;
    case EMFILE: case ENFILE: return 4;
    case EACCES: case EPERM: case EISDIR: case ETXTBSY: case EBUSY: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EAGAIN: return 33;  // a lock conflict; EACCES from F_SETLK is mapped by the lock call
    case ENOSPC: case EDQUOT: case EFBIG: return site == ErrnoSite::Write ? 101 : 31;
    // A read-only file system is DOS's write-protected disk (critical error
    // 0) for a write or a create; palvorn opens nothing else for writing.
    case EROFS: return site == ErrnoSite::Other ? 5 : 150;
    case ENXIO: case ENODEV: case ENOMEDIUM: return 152;
    case EIO: return 162;
    default: return 31;
  }
}
