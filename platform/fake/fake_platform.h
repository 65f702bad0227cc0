// A platform for tests that cannot make a condition on demand: files held
// in memory, scripted results for opens and locks, and a log of every file
// service call, wait and exit. Linked instead of platform/posix.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/host.h"

// One call that moved bytes: the handle, the file position it started at,
// the count asked for and, for a read, the count handed back.
struct FakeTransfer {
  DosHandle Handle;
  uint32_t Offset;
  uint32_t Asked;
  uint32_t Got;
};

struct FakeRegion {
  DosHandle Handle;
  uint32_t Offset, Length;
};

struct FakeOpenFile {
  std::string Name;
  uint32_t Position = 0;
  bool Writable = false;
};

struct FakePlatform {
  std::map<std::string, std::string> Files;  // name -> bytes, names taken as given
  bool SharingInstalled = true;

  // Scripted results, one taken per call; 0 or an empty queue lets the
  // call do its real work on Files.
  std::deque<DosError> OpenResults, LockResults, ReadResults, WriteResults;

  // The log.
  std::vector<uint8_t> OpenModes;  // one per DosOpen call, scripted failures included
  int Creates = 0, Closes = 0, Seeks = 0, SharingQueries = 0;
  std::vector<FakeRegion> Locks, Unlocks;  // every call, failed or not
  std::vector<FakeTransfer> Reads, Writes;
  std::vector<uint32_t> Waits;  // ms of each HostWait
  std::string Screen;           // everything written to the console

  std::map<DosHandle, FakeOpenFile> Open;  // the handles now open
  std::string ReplacingTarget;  // of DosCreateReplacing, until committed
  DosHandle NextHandle = 5;
  HostTime Clock{16, 5, 1993, 3, 9, 2};
  uint64_t Milliseconds = 0;  // advanced by the waits
};

// Owned by platform/fake; a test starts from Fake = {}. HostExit writes
// "fake HostExit(<code>)" to standard error and ends the process with that
// code, so paths that exit are tested as death tests.
extern FakePlatform Fake;
