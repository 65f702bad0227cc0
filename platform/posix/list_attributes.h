// What a replaced list hands on to the fresh list that takes its place:
// owner, group, mode, ACL and other extended attributes, the nodump flag.
// Used by the file services of platform/posix.
#pragma once

#include <sys/stat.h>

#include <string>

// Gives the fresh list open as fd what the list at old (described by st)
// has, as far as the system lets this process set it; what it may not set
// stays as for a new list. Never fails the run.
void TakeOverAttributes(int fd, const std::string& old, const struct stat& st);
