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

#include <algorithm>
#include <cerrno>

#include "platform/posix/text_encoding.h"

DosError LookupError(int error) {
  switch (error) {
    case ENOENT: return DosFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: return 3;
    case EIO: return DosGeneralFailure;
    default: return DosAccessDenied;
  }
}

// A hash (64-bit FNV-1a) of name's ASCII upper-case form: case changes
// touch only the ASCII letters, as DOS compares names.
static uint64_t UpperCaseHash(std::string_view name) {
  uint64_t hash = 14695981039346656037u;
  for (char c : name) {
    char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c;
    hash = (hash ^ static_cast<uint8_t>(upper)) * 1099511628211u;
  }
  return hash;
}

DirectoryNames IndexDirectoryNames(std::vector<std::string> names) {
  DirectoryNames dir;
  dir.Names = std::move(names);
  dir.ByUpperCase.reserve(dir.Names.size());
  for (uint32_t i = 0; i < dir.Names.size(); ++i) {
    dir.ByUpperCase.emplace_back(UpperCaseHash(dir.Names[i]), i);
  }
  std::sort(dir.ByUpperCase.begin(), dir.ByUpperCase.end());
  return dir;
}

// The lowest name in byte order that equals form exactly (exact) or
// without regard to case; null where none does.
static const std::string* Lowest(const DirectoryNames& dir, const std::string& form, bool exact) {
  auto at = std::lower_bound(dir.ByUpperCase.begin(), dir.ByUpperCase.end(),
                             std::pair<uint64_t, uint32_t>(UpperCaseHash(form), 0));
  const std::string* lowest = nullptr;
  for (; at != dir.ByUpperCase.end() && at->first == UpperCaseHash(form); ++at) {
    const std::string& name = dir.Names[at->second];
    bool fits = exact ? name == form : SameIgnoringCase(name, form);
    if (fits && (lowest == nullptr || name < *lowest)) lowest = &name;
  }
  return lowest;
}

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
    if (const std::string* found = Lowest(dir, e, exact)) {
      *entry = *found;
      return true;
    }
  }
  return false;
}

// The lowest long name that fits c's alias; Ambiguous where more than one
// does, since each emulator numbers its aliases its own way.
static EntryChoice FindAlias(const DirectoryNames& dir, const PlannedComponent& c,
                             std::string* entry) {
  if (c.AliasStem.empty()) return EntryChoice::None;
  const std::string* fit = nullptr;
  for (const std::string& name : dir.Names) {
    if (!FitsAlias(name, c)) continue;
    if (fit != nullptr) return EntryChoice::Ambiguous;
    fit = &name;  // the only one, so the lowest
  }
  if (fit == nullptr) return EntryChoice::None;
  *entry = *fit;
  return EntryChoice::Found;
}

EntryChoice ChooseEntry(const DirectoryNames& dir, const PlannedComponent& c, std::string* entry) {
  std::vector<std::string> dos = EncodingsOf(c.Dos), given = EncodingsOf(c.Long);
  if (FindFirst(dir, dos, true, entry) || FindFirst(dir, dos, false, entry) ||
      FindFirst(dir, given, true, entry) || FindFirst(dir, given, false, entry)) {
    return EntryChoice::Found;
  }
  return FindAlias(dir, c, entry);
}
