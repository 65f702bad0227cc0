// How a DOS name is found on Linux: the one place where a name from the
// configuration, the host's records or the command line meets the
// directories, walked by descriptors. Used by the file services of
// platform/posix.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/common/name_kind.h"
#include "platform/dos_files.h"

// Where a name leads. The descriptors are the caller's, to be closed with
// ReleaseHostName; every check the caller makes is made on them, and the
// file is opened from Dir by Entry, never by a path.
struct HostName {
  HostNameKind Kind = HostNameKind::Nothing;
  DosError Error = DosFileNotFound;  // where Kind is Unreachable or Nothing
  int Dir = -1;                      // File: the directory that holds Entry (O_PATH)
  struct stat DirStat {};
  std::string Entry;   // File: its name there, every link followed; where nothing is
                       // there, the name a new file takes ("." for a drive's root)
  int Object = -1;     // File: Entry's own descriptor (O_PATH), -1 where nothing is there
  struct stat Stat {};  // Object's
  std::string Path;    // the way walked, as text: for tests and diagnostics only
};

// The name's plan (platform/name_rules) walked against the directories: a
// mapped drive starts at its directory, the current drive at the directory
// palvorn runs in (both settled once per run); each component is chosen
// among its directory's names (ChooseEntry, dos_names.cpp) and opened from
// the previous directory's descriptor without following a link; every
// symbolic link met is read and followed here, under the links rule and,
// for a run as root, the safe-transition rule. Each directory is read at
// most once per run while it stays unchanged.
HostName ResolveDosName(std::string_view dosName);

// Closes what a HostName holds.
void ReleaseHostName(HostName* name);

// True when a and b describe one object: the same device and inode.
inline bool SameObject(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when the object st describes is the one the walk found.
bool IsWalkedObject(const HostName& name, const struct stat& st);
