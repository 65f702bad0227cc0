// The files this run has opened for reading, as both builds keep them: the
// output list never replaces one of them. Each build's layer knows a file
// by its own numbers and hands them over as a FileIdentity (platform/
// posix/list_replacement.cpp: device and inode; platform/win32/
// dos_files.cpp: volume serial and file index). Kept in
// platform/common/input_files.cpp.
#pragma once

#include <cstdint>

// One file, wherever its names lead: the volume it is on and its index
// there.
struct FileIdentity {
  uint64_t Volume;
  uint64_t Index;
  bool operator==(const FileIdentity&) const = default;
};

// The file was opened for reading in this run; noted once however often.
void NoteInputFile(const FileIdentity& id);
// True when the file was opened for reading in this run: not to be replaced.
bool IsInputFile(const FileIdentity& id);
