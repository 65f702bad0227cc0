// The short names that DOS emulators and file servers give long Linux
// names, each maker by its own rule: DOSBox numbers them, Wine and Samba
// (either of its mangling methods) hash them. A DOS program sees a long
// name only by such a name, and a host's records keep it. Pure text
// rules on UTF-8 names, shared by both builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The makers palvorn knows, in the order their rules are tried: the ones
// whose names carry a hash first (each told apart by where its '~'
// stands, and a hash names one entry or none), DOSBox's numbered name
// last (its number tells nothing palvorn can check).
enum class ShortNameMaker : uint8_t { Wine, SambaHash2, SambaHash, DosBox, Count };

// Which makers' rules a drive's names are tried by: all of them, or the
// one the sysop names (PALVORN_ALIASES_X, or PALVORN_ALIASES for every
// drive: "dosbox", "wine" or "samba", in any case; Samba is both of its
// methods). Anything else, or nothing, is all of them.
struct ShortNameMakers {
  bool Tried[static_cast<size_t>(ShortNameMaker::Count)] = {true, true, true, true};
};
ShortNameMakers ShortNameMakersNamed(std::string_view setting);
// The makers of drive's short names as the environment names them
// (drive 0: a name on no drive, which only PALVORN_ALIASES sets).
ShortNameMakers ShortNameMakersOfDrive(char drive);

// The short name a maker shows for a long name (UTF-8, as the directory
// holds it), or "" where it shows the name itself. Wine 8 and Samba 4
// (mangle prefix 1, the default) make theirs from the name alone.
std::string WineShortName(std::string_view name);
std::string SambaHash2ShortName(std::string_view name);
std::string SambaHashShortName(std::string_view name);

// What DOSBox 0.74 makes of a long name before it numbers it: the name
// in upper case without its blanks (and without leading dots where its
// extension is long), how much of it lies before its first dot, and
// whether it is numbered whatever else the directory holds (blanks,
// over 8 before the dot, over 3 after it). A name that is not numbered
// so is shown as Plain, unless another entry is shown so too (a case
// twin): then all but the first DOSBox read are numbered.
struct DosBoxForm {
  std::string Name;
  size_t BeforeDot = 0;
  bool Numbered = false;
  std::string Plain;  // the name as shown when not numbered: Name without a trailing dot
};
DosBoxForm DosBoxFormOf(std::string_view name);
// The name DOSBox shows for form f when it numbers it number.
std::string DosBoxNumberedName(const DosBoxForm& f, uint32_t number);

// True when a short name (upper case, at most 8.3) has the shape of the
// maker's names: where its '~' stands and what follows it.
bool HasShapeOf(ShortNameMaker maker, std::string_view shortName);
