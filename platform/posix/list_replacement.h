// The output list on Linux, replaced only when complete, and the files of
// this run that it may never replace (kept in platform/common/
// input_files.cpp, known here by device and inode). Used by the file
// services of platform/posix.
#pragma once

#include <sys/stat.h>

#include "platform/dos_files.h"
#include "platform/posix/descriptor_walk.h"

// The file st describes was opened for reading in this run: the output
// never replaces it.
void NoteInput(const struct stat& st);
