// The output list on Linux, replaced only when complete, and the files of
// this run that it may never replace. Used by the file services of
// platform/posix.
#pragma once

#include <sys/stat.h>

#include "platform/dos_files.h"
#include "platform/posix/descriptor_walk.h"

// The file st describes was opened for reading in this run: the output
// never replaces it.
void NoteInput(const struct stat& st);

// Where the output's name is a device or names nothing: opens NUL
// (/dev/null) or CON (standard output) into *handle, or sets *e to why
// there is no output (no such device here, a name that leads nowhere or
// whose lookup failed, where a list may be hidden). False for a file.
bool OpenOutputDevice(const HostName& found, DosHandle* handle, DosError* e);

// At an early end of the run: the fresh list goes.
void DropReplacementForExit();
