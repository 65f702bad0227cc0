// Which entry of a directory a planned component names, once an exact
// lookup of DOS's own form has found none: the choice among the names
// one reading of the directory gave, by the plan's forms and the makers'
// short names. Pure; both builds walk their directories and ask here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/name_rules.h"
#include "platform/short_names.h"

// A planned component's forms as the directory may hold them, each in
// its encodings in the order tried (Linux: UTF-8, then the bytes
// themselves; Windows: UTF-8 only). Alias is the component as given.
struct EntryForms {
  std::vector<std::string> Dos, Long, Alias;
};

enum class EntryFound : uint8_t { None, One, Several };

struct EntryChoice {
  EntryFound Found = EntryFound::None;
  size_t Entry = 0;  // the index of the name chosen, where Found is One
};

// The entry that component c names among names (a directory's entries,
// "." and ".." left out or not): DOS's form without regard to case, then
// the long name exactly and without regard to case, each the lowest in
// byte order; then a name ending in dots by its name without them
// (DOS's form or the long name, without regard to case); then, for a
// component shaped as a short name, the one entry that a maker's rule
// gives exactly that short name, the makers tried in their order and
// only those tried: the first whose rule gives it to any entry decides,
// and where it gives it to several (DOSBox's shared stems, a hash's
// collisions, case twins) the answer is Several.
EntryChoice ChooseEntry(const std::vector<std::string>& names, const PlannedComponent& c,
                        const EntryForms& forms, const ShortNameMakers& makers);
