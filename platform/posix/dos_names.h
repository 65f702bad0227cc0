// How one component of a DOS name chooses its entry among the names of a
// Linux directory. The walk
// (descriptor_walk.cpp) reads each directory once and asks here which of
// its names a planned component means.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/entry_choice.h"
#include "platform/name_rules.h"

// The names of one directory as read once, with the index the choice
// looks them up by: an open-addressed table of the names by a hash of
// their ASCII upper-case form. The names stand one after another in one
// buffer and the table holds numbers, so that a directory of thousands of
// uploads costs a few allocations, not thousands.
struct DirectoryNames {
  std::string Bytes;             // every entry's name but "." and "..", as read, each
                                 // ended by a zero byte
  std::vector<uint32_t> Starts;  // where each name begins in Bytes
  std::vector<uint64_t> Hashes;  // each name's upper-case hash
  std::vector<uint32_t> Slots;   // the table: a name's number + 1, 0 where empty
  mutable DirectoryShortNames ShortNames;  // the makers' short names of these names, each
                                           // maker's made the first time it is asked for
};

// Adds one name, as read from the directory.
void AddDirectoryName(DirectoryNames* dir, std::string_view name);
// Makes the index once every name is added.
void IndexDirectoryNames(DirectoryNames* dir);
// The i-th name.
std::string_view DirectoryName(const DirectoryNames& dir, uint32_t i);

enum class EntryChoice : uint8_t { Found, None, Ambiguous };

// The entry of a directory that planned component c names: DOS's form
// exactly, then without regard to case; the long name the same two ways;
// then a name ending in dots by these forms, and the one entry that the
// rule of a maker tried gives c's short name (Ambiguous where it gives it
// to several; platform/entry_choice). Each form as UTF-8 first, then as
// its own code page 437 bytes.
EntryChoice ChooseEntry(const DirectoryNames& dir, const PlannedComponent& c,
                        const ShortNameMakers& makers, std::string* entry);

// The forms ChooseEntry may find c by exactly, in its order: what a
// directory that may be searched but not read can still be asked for.
std::vector<std::string> ExactFormsOf(const PlannedComponent& c);
