// Which entry of a directory a planned component names, once an exact
// lookup of DOS's own form has found none: the choice among the names
// one reading of the directory gave, by the plan's forms and the makers'
// short names. Pure; both builds walk their directories and ask here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/name_rules.h"
#include "platform/short_names.h"

// A planned component's forms as the directory may hold them, each in
// its encodings in the order tried (Linux: UTF-8, then the bytes
// themselves; Windows: UTF-8 only). Alias is the component as a short
// name (PlannedComponent::Alias), empty where it has no such shape.
struct EntryForms {
  std::vector<std::string> Dos, Long, Alias;
};

enum class EntryPicked : uint8_t { None, One, Several };

struct EntryPick {
  EntryPicked Picked = EntryPicked::None;
  size_t Entry = 0;  // the index of the name picked, where Picked is One
};

// The short names each maker gives a directory's entries, made the first
// time a component asks for that maker's and kept beside the names for as
// long as they are: a directory read once is hashed once, however many
// names look in it. DOSBox's are kept by the count of digits in their
// number, each digit '#'.
constexpr size_t HashedMakers = static_cast<size_t>(ShortNameMaker::DosBox);  // they come first
constexpr size_t DosBoxDigitsMost = 7;
constexpr size_t ShortNameTables = HashedMakers + DosBoxDigitsMost;
struct DirectoryShortNames {
  bool Made[ShortNameTables] = {};
  std::unordered_map<std::string, std::vector<uint32_t>> Entries[ShortNameTables];
};

// The entry that component c names among names (a directory's entries,
// "." and ".." among them or not): DOS's form without regard to case,
// then the long name exactly and without regard to case, each the lowest
// in byte order; then a name ending in dots by its name without them
// (DOS's form or the long name, without regard to case); then, for a
// component shaped as a short name, the one entry that a maker's rule
// gives exactly that short name, the makers tried in their order and
// only those tried: the first whose rule gives it to any entry decides,
// and where it gives it to several (DOSBox's shared stems, a hash's
// collisions, case twins) the answer is Several. shortNames belongs to
// names (empty for a fresh reading).
EntryPick PickEntry(const std::vector<std::string_view>& names, DirectoryShortNames* shortNames,
                    const PlannedComponent& c, const EntryForms& forms,
                    const ShortNameMakers& makers);
// PickEntry's last step alone: the entry that a maker's rule gives the
// short name in forms.Alias, for a lookup that has tried the other forms
// its own way.
EntryPick PickByShortName(const std::vector<std::string_view>& names,
                          DirectoryShortNames* shortNames, const EntryForms& forms,
                          const ShortNameMakers& makers);
// PickEntry's steps after DOS's form and the long name, for a walk that
// has found those by an index of its own.
EntryPick PickWithoutDotsOrByShortName(const std::vector<std::string_view>& names,
                                       DirectoryShortNames* shortNames, const PlannedComponent& c,
                                       const EntryForms& forms, const ShortNameMakers& makers);
