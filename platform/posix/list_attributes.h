// What a replaced list hands on to the fresh list that takes its place:
// owner, group, mode, ACL and other extended attributes, the nodump flag.
// Used by the file services of platform/posix.
#pragma once

#include <sys/stat.h>


// Gives the fresh list open as fd what the list old in directory dir
// (described by st, as fstatat found it) has, as far as the system lets
// this process set it; what it may not set stays as for a new list. Never
// fails the run.
void TakeOverAttributes(int fd, int dir, const char* old, const struct stat& st);
