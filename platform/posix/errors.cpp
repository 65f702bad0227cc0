// errno to DOS error numbers: the one table that lets a refused Linux call
// be answered as DOS would have answered it.
#include "platform/posix/errors.h"

#include <cerrno>

// A step of a name's walk tells only what DOS's own walk could have met: a
// name that is missing (2, 3) or a disk that failed (162). Anything else
// there is a name that cannot be reached, as a file another process holds
// (5). ELOOP there is O_NOFOLLOW (or openat2's RESOLVE_NO_SYMLINKS)
// meeting a link where the walk saw none, an entry swapped since: a name
// that cannot be used, not a missing directory (the walk counts the links
// it follows itself, and too many of them is its own "path not found").
// Everywhere else ELOOP is a path that leads nowhere (3).
DosError DosErrorFromErrno(int error, ErrnoSite site) {
  switch (error) {
    case ENOENT: return DosFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: return DosPathNotFound;
    case EIO: return DosGeneralFailure;
    case ELOOP: return site == ErrnoSite::Lookup ? DosAccessDenied : DosPathNotFound;
    default: break;
  }
  if (site == ErrnoSite::Lookup) return DosAccessDenied;
  switch (error) {
    case EMFILE: case ENFILE: return DosTooManyOpenFiles;
    case EACCES: case EPERM: case EISDIR: case ETXTBSY: case EBUSY: return DosAccessDenied;
    case EBADF: return DosInvalidHandle;
    case ENOMEM: return DosNotEnoughMemory;
    case EAGAIN: return DosLockViolation;  // EACCES from F_SETLK is mapped by the lock call
    case ENOSPC: case EDQUOT: case EFBIG:
      return site == ErrnoSite::Write ? DosDiskFull : DosGeneralError;
    // A read-only file system is DOS's write-protected disk (critical error
    // 0) for a write or a create; palvorn opens nothing else for writing.
    case EROFS: return site == ErrnoSite::Other ? DosAccessDenied : DosCriticalWriteProtect;
    case ENXIO: case ENODEV: case ENOMEDIUM: return DosCriticalNotReady;
    default: return DosGeneralError;
  }
}
