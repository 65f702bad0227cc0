// DOS names on Linux. A host's disk was a DOS disk: its names were upper
// case, at most 8.3 characters (DOS cut longer ones silently) and code
// page 437. A Linux disk keeps names in any case, of any length, in UTF-8
// (dosemu2, Samba, unzip and FAT mounted with utf8 all write them so), and
// an emulator shows a long one under a short alias. The rules settle a
// name's plan as text; here one planned component meets the names of its
// directory: its forms in a fixed order, so that a name always finds the
// same file; each form as UTF-8 first, then as the bytes themselves (a
// name written by a Linux program).
#include "platform/posix/dos_names.h"

#include "platform/ascii_case.h"
#include "platform/posix/text_encoding.h"

// ---- The names of a directory -----------------------------------------------------

// A hash (64-bit FNV-1a) of name's ASCII upper-case form: case changes
// touch only the ASCII letters, as DOS compares names.
static uint64_t UpperCaseHash(std::string_view name) {
  uint64_t hash = 14695981039346656037u;
  for (char c : name) {
    hash = (hash ^ static_cast<uint8_t>(AsciiUpper(c))) * 1099511628211u;
  }
  return hash;
}

void AddDirectoryName(DirectoryNames* dir, std::string_view name) {
  dir->Starts.push_back(static_cast<uint32_t>(dir->Bytes.size()));
  dir->Hashes.push_back(UpperCaseHash(name));
  dir->Bytes.append(name).push_back('\0');
}

std::string_view DirectoryName(const DirectoryNames& dir, uint32_t i) {
  return std::string_view(dir.Bytes.data() + dir.Starts[i]);
}

// A table at least twice the names, a power of two, so that a probe
// meets an empty slot soon.
void IndexDirectoryNames(DirectoryNames* dir) {
  size_t size = 16;
  while (size < 2 * dir->Hashes.size()) size *= 2;
  dir->Slots.assign(size, 0);
  for (uint32_t i = 0; i < dir->Hashes.size(); ++i) {
    size_t at = dir->Hashes[i] & (size - 1);
    while (dir->Slots[at] != 0) at = (at + 1) & (size - 1);
    dir->Slots[at] = i + 1;
  }
}

// The lowest name in byte order that equals form exactly (exact) or
// without regard to case; false where none does. Every name of one
// upper-case form stands in the probe before its first empty slot.
static bool Lowest(const DirectoryNames& dir, const std::string& form, bool exact,
                   std::string_view* lowest) {
  if (dir.Slots.empty()) return false;
  uint64_t hash = UpperCaseHash(form);
  size_t mask = dir.Slots.size() - 1;
  bool found = false;
  for (size_t at = hash & mask; dir.Slots[at] != 0; at = (at + 1) & mask) {
    uint32_t i = dir.Slots[at] - 1;
    if (dir.Hashes[i] != hash) continue;
    std::string_view name = DirectoryName(dir, i);
    bool fits = exact ? name == form : SameIgnoringCase(name, form);
    if (fits && (!found || name < *lowest)) *lowest = name;
    found |= fits;
  }
  return found;
}

// ---- The choice -------------------------------------------------------------------

// A form of a component as it may be here: UTF-8, then its own bytes
// where they differ.
static std::vector<std::string> EncodingsOf(const std::string& form) {
  if (form.empty()) return {};
  std::vector<std::string> encodings = {Utf8FromCodePage437(form)};
  if (encodings[0] != form) encodings.push_back(form);
  return encodings;
}

std::vector<std::string> ExactFormsOf(const PlannedComponent& c) {
  std::vector<std::string> forms = EncodingsOf(c.Dos), given = EncodingsOf(c.Long);
  forms.insert(forms.end(), given.begin(), given.end());
  return forms;
}

// For the first encoding that an entry matches (exactly, or without
// regard to case), the lowest such entry in byte order.
static bool FindFirst(const DirectoryNames& dir, const std::vector<std::string>& encodings,
                      bool exact, std::string* entry) {
  for (const std::string& e : encodings) {
    std::string_view found;
    if (Lowest(dir, e, exact, &found)) {
      *entry = std::string(found);
      return true;
    }
  }
  return false;
}

// Beyond DOS's form and the long name, which the index finds: a name
// ending in dots, and the entry that a maker's rule gives c's short name
// (platform/entry_choice), over a view of the names made only then.
static EntryChoice FindBeyondIndex(const DirectoryNames& dir, const PlannedComponent& c,
                                   EntryForms forms, const ShortNameMakers& makers,
                                   std::string* entry) {
  std::vector<std::string_view> names;
  names.reserve(dir.Starts.size());
  for (uint32_t i = 0; i < dir.Starts.size(); ++i) names.push_back(DirectoryName(dir, i));
  forms.Alias = EncodingsOf(c.Alias);
  EntryPick pick = PickWithoutDotsOrByShortName(names, &dir.ShortNames, c, forms, makers);
  if (pick.Picked == EntryPicked::One) *entry = std::string(names[pick.Entry]);
  return pick.Picked == EntryPicked::None  ? EntryChoice::None
         : pick.Picked == EntryPicked::One ? EntryChoice::Found
                                           : EntryChoice::Ambiguous;
}

EntryChoice ChooseEntry(const DirectoryNames& dir, const PlannedComponent& c,
                        const ShortNameMakers& makers, std::string* entry) {
  std::vector<std::string> dos = EncodingsOf(c.Dos), given = EncodingsOf(c.Long);
  if (FindFirst(dir, dos, true, entry) || FindFirst(dir, dos, false, entry) ||
      FindFirst(dir, given, true, entry) || FindFirst(dir, given, false, entry)) {
    return EntryChoice::Found;
  }
  return FindBeyondIndex(dir, c, {std::move(dos), std::move(given), {}}, makers, entry);
}
