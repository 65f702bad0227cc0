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

// Case changes touch only the ASCII letters, as DOS compares names.
static std::string UpperCased(std::string name) {
  for (char& c : name) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c;
  return name;
}

DirectoryNames IndexDirectoryNames(std::vector<std::string> names) {
  DirectoryNames dir;
  std::sort(names.begin(), names.end());
  dir.Names = std::move(names);
  dir.ByUpperCase.reserve(dir.Names.size());
  for (uint32_t i = 0; i < dir.Names.size(); ++i) {
    dir.ByUpperCase.emplace(UpperCased(dir.Names[i]), i);  // the first, the lowest, stays
  }
  return dir;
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

static bool HasExactly(const DirectoryNames& dir, const std::string& name) {
  return std::binary_search(dir.Names.begin(), dir.Names.end(), name);
}

// The first encoding that names an entry exactly.
static bool FindExact(const DirectoryNames& dir, const std::vector<std::string>& encodings,
                      std::string* entry) {
  for (const std::string& e : encodings) {
    if (HasExactly(dir, e)) {
      *entry = e;
      return true;
    }
  }
  return false;
}

// For the first encoding that any entry matches without regard to case,
// the lowest such entry in byte order.
static bool FindAnyCase(const DirectoryNames& dir, const std::vector<std::string>& encodings,
                        std::string* entry) {
  for (const std::string& e : encodings) {
    auto found = dir.ByUpperCase.find(UpperCased(e));
    if (found != dir.ByUpperCase.end()) {
      *entry = dir.Names[found->second];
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
    fit = &name;
  }
  if (fit == nullptr) return EntryChoice::None;
  *entry = *fit;
  return EntryChoice::Found;
}

EntryChoice ChooseEntry(const DirectoryNames& dir, const PlannedComponent& c, std::string* entry) {
  std::vector<std::string> dos = EncodingsOf(c.Dos), given = EncodingsOf(c.Long);
  if (FindExact(dir, dos, entry) || FindAnyCase(dir, dos, entry) || FindExact(dir, given, entry) ||
      FindAnyCase(dir, given, entry)) {
    return EntryChoice::Found;
  }
  return FindAlias(dir, c, entry);
}
