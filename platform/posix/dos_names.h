// How one component of a DOS name chooses its entry among the names of a
// Linux directory, and the DOS errors of a lookup. The walk
// (descriptor_walk.cpp) reads each directory once and asks here which of
// its names a planned component means.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_files.h"
#include "platform/name_rules.h"

// The names of one directory as read once, with the index the choice
// looks them up by: a hash of each name's ASCII upper-case form, in
// order, with the name's place in Names. Hashes rather than the forms
// themselves, so that the index of a directory of thousands of uploads
// costs a sort of numbers, not of strings.
struct DirectoryNames {
  std::vector<std::string> Names;  // every entry but "." and "..", as read
  std::vector<std::pair<uint64_t, uint32_t>> ByUpperCase;  // (hash, index), in order
};

// Indexes names, as read from a directory, for ChooseEntry.
DirectoryNames IndexDirectoryNames(std::vector<std::string> names);

enum class EntryChoice : uint8_t { Found, None, Ambiguous };

// The entry of a directory that planned component c names: DOS's form
// exactly, then without regard to case; the long name the same two ways;
// then the one long name that fits the alias (Ambiguous where several
// do). Each form as UTF-8 first, then as its own code page 437 bytes.
EntryChoice ChooseEntry(const DirectoryNames& dir, const PlannedComponent& c, std::string* entry);

// The forms ChooseEntry may find c by exactly, in its order: what a
// directory that may be searched but not read can still be asked for.
std::vector<std::string> ExactFormsOf(const PlannedComponent& c);

// The DOS error of a failed system call on a name that may well be there:
// only ENOENT (2) and ENOTDIR or ENAMETOOLONG (3) say it is not; EIO is
// 162 and every other error 5, a file that cannot be opened now.
DosError LookupError(int error);
