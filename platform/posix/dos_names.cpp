// DOS names on Linux. A host's disk was a DOS disk: its names were upper
// case, at most 8.3 characters (DOS cut longer ones silently) and code
// page 437. A Linux disk keeps names in any case, of any length, in UTF-8
// (dosemu2, Samba, unzip and FAT mounted with utf8 all write them so).
// Each component is therefore looked for in the forms the host's file may
// have taken here, in a fixed order, so that a name always finds the same
// file: exactly, then without regard to ASCII case (the lowest entry in
// byte order among several), then as DOS cut it; each time as UTF-8 first,
// then as the bytes themselves (a name written by a Linux program).
#include "platform/posix/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/dos_files.h"
#include "platform/name_rules.h"
#include "platform/posix/text_encoding.h"

// ---- Drives --------------------------------------------------------------------

static struct {
  uint32_t Met = 0;    // bit n: drive 'A' + n was named unmapped in this run
  uint32_t Shown = 0;  // bit n: and DosUnmappedDrive has answered it
} UnmappedDrives;      // owned here

static char UpperLetter(char letter) { return static_cast<char>(letter & ~0x20); }

static void NoteUnmapped(char letter) { UnmappedDrives.Met |= 1u << (UpperLetter(letter) - 'A'); }

char DosUnmappedDrive() {
  uint32_t waiting = UnmappedDrives.Met & ~UnmappedDrives.Shown;
  for (int n = 0; n < 26; ++n) {
    if ((waiting & (1u << n)) == 0) continue;
    UnmappedDrives.Shown |= 1u << n;
    return static_cast<char>('A' + n);
  }
  return 0;
}

// The directory that PALVORN_DRIVE_X maps drive X to, or empty when the
// drive is unmapped. The variable's letter is upper case whatever the
// name's; an empty variable counts as unset.
static std::string MappedDirectory(char letter) {
  std::string variable = "PALVORN_DRIVE_";
  variable += UpperLetter(letter);
  const char* directory = std::getenv(variable.c_str());
  return directory != nullptr ? directory : "";
}

// Where the first component is looked for: a mapped drive's directory
// (taken as given, neither matched nor checked), the root for a rooted
// name, else the current directory (empty). False when the name starts
// nowhere: a rooted name on an unmapped drive.
static bool StartOf(const DosNameParts& parts, std::string* start) {
  if (parts.Drive != 0) {
    *start = MappedDirectory(parts.Drive);
    if (!start->empty()) return true;
    if (parts.Rooted) NoteUnmapped(parts.Drive);
    return !parts.Rooted;
  }
  *start = parts.Rooted ? "/" : "";
  return true;
}

// ---- Components ----------------------------------------------------------------

enum class Lookup : uint8_t { Found, Missing, Unreachable };

struct Entry {
  Lookup Result = Lookup::Missing;
  std::string Name;  // the entry found
};

static std::string Joined(const std::string& dir, std::string_view entry) {
  if (dir.empty()) return std::string(entry);
  return dir.back() == '/' ? dir + std::string(entry) : dir + '/' + std::string(entry);
}

// Whether dir holds an entry of exactly this name (a dangling link too).
static Lookup Probe(const std::string& dir, const std::string& name) {
  struct stat st;
  if (lstat(Joined(dir, name).c_str(), &st) == 0) return Lookup::Found;
  return errno == EACCES ? Lookup::Unreachable : Lookup::Missing;
}

// For each form, the entry of dir that matches it without regard to ASCII
// case, the lowest in byte order among several (empty when none); one
// reading of the directory for all of them.
static Lookup CaseMatches(const std::string& dir, const std::vector<std::string>& forms,
                          std::vector<std::string>* best) {
  best->assign(forms.size(), std::string());
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return errno == EACCES ? Lookup::Unreachable : Lookup::Missing;
  while (const dirent* e = readdir(d)) {
    for (size_t i = 0; i < forms.size(); ++i) {
      std::string& b = (*best)[i];
      if (SameIgnoringCase(e->d_name, forms[i]) && (b.empty() || b > e->d_name)) b = e->d_name;
    }
  }
  closedir(d);
  return Lookup::Found;
}

// The forms a component may have here: UTF-8, then its own bytes where
// they differ.
static std::vector<std::string> FormsOf(const std::string& component) {
  std::vector<std::string> forms = {Utf8FromCodePage437(component)};
  if (forms[0] != component) forms.push_back(component);
  return forms;
}

// The first form that names an entry exactly.
static Entry ExactEntry(const std::string& dir, const std::vector<std::string>& forms) {
  for (const std::string& form : forms) {
    Lookup found = Probe(dir, form);
    if (found != Lookup::Missing) return {found, form};
  }
  return {};
}

static Entry FirstNamed(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (!name.empty()) return {Lookup::Found, name};
  }
  return {};
}

// The entry of dir that a component names: exactly, then without regard
// to case, then (for a long one) as DOS cut it, exactly and then without
// regard to case.
static Entry FindEntry(const std::string& dir, const std::string& component) {
  std::vector<std::string> forms = FormsOf(component);
  Entry entry = ExactEntry(dir, forms);
  if (entry.Result != Lookup::Missing) return entry;
  std::vector<std::string> cutForms;
  if (IsLongComponent(component)) cutForms = FormsOf(EightThreeCut(component));
  std::vector<std::string> all = forms, best;
  all.insert(all.end(), cutForms.begin(), cutForms.end());
  if (Lookup read = CaseMatches(dir, all, &best); read != Lookup::Found) return {read, {}};
  entry = FirstNamed({best.begin(), best.begin() + static_cast<std::ptrdiff_t>(forms.size())});
  if (entry.Result == Lookup::Found || cutForms.empty()) return entry;
  entry = ExactEntry(dir, cutForms);
  if (entry.Result != Lookup::Missing) return entry;
  return FirstNamed({best.begin() + static_cast<std::ptrdiff_t>(forms.size()), best.end()});
}

// ---- Whole names ---------------------------------------------------------------

static HostNameKind DeviceKind(DosDevice device) {
  switch (device) {
    case DosDevice::Null: return HostNameKind::NullDevice;
    case DosDevice::Console: return HostNameKind::ConsoleDevice;
    default: return HostNameKind::OtherDevice;
  }
}

// Below the start, each component found in turn; from the first that is
// not found (or that cannot be searched for) on, the rest as given.
static HostName Walk(const DosNameParts& parts, std::string path) {
  HostName name = {HostNameKind::File, {}};
  bool searching = true;
  for (const std::string& component : parts.Components) {
    std::string entry = Utf8FromCodePage437(component);
    if (searching && component != "." && component != "..") {
      Entry found = FindEntry(path, component);
      searching = found.Result == Lookup::Found;
      if (searching) entry = found.Name;
      if (found.Result == Lookup::Unreachable) name.Kind = HostNameKind::Unreachable;
    }
    path = Joined(path, entry);
  }
  name.Path = path.empty() ? "." : path;  // a drive alone: its current directory, here
  return name;
}

HostName ResolveDosName(std::string_view dosName) {
  DosNameParts parts = SplitDosName(dosName);
  std::string start;
  if (dosName.empty() || parts.Network || !StartOf(parts, &start) || parts.NamesNothing) {
    return {};
  }
  if (!parts.Components.empty()) {
    DosDevice device = DeviceOf(parts.Components.back());
    if (device != DosDevice::None) return {DeviceKind(device), {}};
  }
  return Walk(parts, start);
}
