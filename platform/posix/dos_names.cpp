// DOS names on Linux. A host's disk was a DOS disk: its names were upper
// case, at most 8.3 characters (DOS cut longer ones silently) and code
// page 437. A Linux disk keeps names in any case, of any length, in UTF-8
// (dosemu2, Samba, unzip and FAT mounted with utf8 all write them so), and
// an emulator shows a long one under a short alias. The rules settle a
// name's plan as text; here the plan meets the directories: each
// component in its forms, in a fixed order, so that a name always finds
// the same file; each form as UTF-8 first, then as the bytes themselves (a
// name written by a Linux program). Symbolic links are followed here,
// component by component, so that the links rule holds at every link and
// the kernel is handed a path with none.
#include "platform/posix/dos_names.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/entry_choice.h"
#include "platform/name_notices.h"
#include "platform/name_rules.h"
#include "platform/posix/text_encoding.h"

DosError LookupError(int error) {
  switch (error) {
    case ENOENT: return DosFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: return 3;
    case EIO: return DosGeneralFailure;
    default: return DosAccessDenied;
  }
}

static bool IsNotFound(int error) { return LookupError(error) <= 3; }

static std::string Joined(const std::string& dir, std::string_view entry) {
  if (dir.empty()) return std::string(entry);
  return dir.back() == '/' ? dir + std::string(entry) : dir + '/' + std::string(entry);
}

// ---- Drives --------------------------------------------------------------------

// The directory that PALVORN_DRIVE_X maps drive X to, or empty when the
// drive is unmapped. The variable's letter is upper case whatever the
// name's; an empty variable counts as unset.
static std::string MappedDirectory(int n) {
  std::string variable = "PALVORN_DRIVE_";
  variable += static_cast<char>('A' + n);
  const char* directory = std::getenv(variable.c_str());
  return directory != nullptr ? directory : "";
}

static uint16_t DepthOf(std::string_view path) {
  uint16_t depth = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    depth += path[i] != '/' && (i == 0 || path[i - 1] == '/');
  }
  return depth;
}

// How far here lies below dir (both real paths), or -1 when it is not in it.
static int DepthBelow(std::string_view here, std::string_view dir) {
  if (dir == "/") return DepthOf(here);
  if (!here.starts_with(dir) || (here.size() > dir.size() && here[dir.size()] != '/')) return -1;
  return DepthOf(here.substr(dir.size()));
}

// The drives as PALVORN_DRIVE_X maps them; roots[n] is drive n's directory
// as given. The current drive is the one whose directory holds where
// palvorn runs (the deepest); every other drive's current directory is
// its root.
static DosDrives TheDrives(std::string* roots) {
  DosDrives drives;
  char here[PATH_MAX];
  bool placed = getcwd(here, sizeof here) != nullptr;
  if (placed) drives.HereDepth = DepthOf(here);
  int deepest = -1;
  for (int n = 0; n < 26; ++n) {
    roots[n] = MappedDirectory(n);
    if (roots[n].empty()) continue;
    char real[PATH_MAX];
    struct stat st;
    bool there = realpath(roots[n].c_str(), real) != nullptr;
    if ((!there && IsNotFound(errno)) || (there && stat(real, &st) == 0 && !S_ISDIR(st.st_mode))) {
      drives.State[n] = DriveState::Missing;
      continue;
    }
    drives.State[n] = DriveState::Mapped;
    int depth = there && placed ? DepthBelow(here, real) : -1;
    if (depth >= 0 && static_cast<int>(std::string_view(real).size()) > deepest) {
      deepest = static_cast<int>(std::string_view(real).size());
      if (drives.Current != 0) drives.Depth[drives.Current - 'A'] = 0;
      drives.Current = static_cast<char>('A' + n);
      drives.Depth[n] = static_cast<uint16_t>(depth);
    }
  }
  return drives;
}

// ---- Links ---------------------------------------------------------------------

constexpr int LinksFollowed = 40;  // as many as the kernel follows

enum class Lookup : uint8_t { Found, Missing, Failed, Loop, Ambiguous };

struct Step {
  Lookup Result = Lookup::Missing;
  int Errno = 0;  // where Result is Failed
};

static Step Failed(int error) { return {Lookup::Failed, error}; }

// A symbolic link in a directory that anyone may write to and that has the
// sticky bit (/tmp) is followed only when it belongs to palvorn's user or
// to the directory's owner: the kernel's rule for such links
// (fs.protected_symlinks), which not every system enables, so that nobody
// can plant a link there that makes a run as root read or write elsewhere.
static bool MayFollow(const std::string& dir, const struct stat& link) {
  struct stat d;
  if (stat(dir.empty() ? "." : dir.c_str(), &d) != 0) return false;
  bool shared = (d.st_mode & S_ISVTX) != 0 && (d.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == geteuid() || link.st_uid == d.st_uid;
}

static Step Enter(std::string* path, const std::string& entry, int* links);

// Walks a link's text from dir (its own directory, or / for an absolute
// one), each of its components an exact name; *path ends where it leads.
static Step FollowText(std::string dir, std::string_view text, int* links, std::string* path) {
  if (text.starts_with('/')) dir = "/";
  Step step = {Lookup::Found, 0};
  size_t i = 0;
  while (i < text.size()) {
    size_t end = std::min(text.find('/', i), text.size());
    std::string component(text.substr(i, end - i));
    i = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == ".." || step.Result == Lookup::Missing) {
      dir = Joined(dir, component);  // past a missing part: kept as it stands
      continue;
    }
    step = Enter(&dir, component, links);
    if (step.Result != Lookup::Found && step.Result != Lookup::Missing) return step;
  }
  *path = dir.empty() ? "." : dir;
  return step;
}

// Appends entry, found in directory *path, to *path; where it is a
// symbolic link, follows it (the links rule at every link), so that *path
// never ends in one.
static Step Enter(std::string* path, const std::string& entry, int* links) {
  std::string at = Joined(*path, entry);
  struct stat st;
  if (lstat(at.c_str(), &st) != 0) {
    *path = at;
    return IsNotFound(errno) ? Step{} : Failed(errno);
  }
  if (!S_ISLNK(st.st_mode)) {
    *path = at;
    return {Lookup::Found, 0};
  }
  if (--*links < 0) return {Lookup::Loop, 0};
  if (!MayFollow(*path, st)) return Failed(EACCES);
  char text[PATH_MAX];
  ssize_t n = readlink(at.c_str(), text, sizeof text);
  if (n < 0) return IsNotFound(errno) ? Step{} : Failed(errno);
  if (static_cast<size_t>(n) == sizeof text) return Failed(ENAMETOOLONG);
  return FollowText(*path, std::string_view(text, static_cast<size_t>(n)), links, path);
}

// ---- Components ----------------------------------------------------------------

// A form of a component as it may be here: UTF-8, then its own bytes
// where they differ.
static std::vector<std::string> EncodingsOf(const std::string& form) {
  if (form.empty()) return {};
  std::vector<std::string> encodings = {Utf8FromCodePage437(form)};
  if (encodings[0] != form) encodings.push_back(form);
  return encodings;
}

// The first encoding of a form that names an entry of dir exactly.
static Step ExactEntry(const std::string& dir, const std::vector<std::string>& encodings,
                       std::string* entry) {
  for (const std::string& e : encodings) {
    struct stat st;
    if (lstat(Joined(dir, e).c_str(), &st) == 0) {
      *entry = e;
      return {Lookup::Found, 0};
    }
    if (!IsNotFound(errno)) return Failed(errno);
  }
  return {};
}

// The names of dir, from one reading of it.
static Step ReadNames(const std::string& dir, std::vector<std::string>* names) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return IsNotFound(errno) ? Step{} : Failed(errno);
  errno = 0;
  while (const dirent* e = readdir(d)) {
    names->emplace_back(e->d_name);
    errno = 0;
  }
  int error = errno;  // a directory that cannot be read to its end hides what it holds
  closedir(d);
  return error != 0 ? Failed(error) : Step{Lookup::Found, 0};
}

// The entry of dir that a planned component names: DOS's form exactly,
// else the pick among the directory's names (platform/entry_choice).
static Step FindEntry(const std::string& dir, const PlannedComponent& c,
                      const ShortNameMakers& makers, std::string* entry) {
  Step step = ExactEntry(dir, EncodingsOf(c.Dos), entry);
  if (step.Result != Lookup::Missing) return step;
  std::vector<std::string> names;
  step = ReadNames(dir, &names);
  if (step.Result == Lookup::Failed && step.Errno == EACCES) {  // may be searched, not read
    Step exact = ExactEntry(dir, EncodingsOf(c.Long), entry);
    return exact.Result == Lookup::Missing ? step : exact;
  }
  if (step.Result != Lookup::Found) return step;
  EntryForms forms = {EncodingsOf(c.Dos), EncodingsOf(c.Long), EncodingsOf(c.Alias)};
  DirectoryShortNames shortNames;  // this reading's
  EntryPick pick = PickEntry(names, &shortNames, c, forms, makers);
  if (pick.Picked == EntryPicked::Several) return {Lookup::Ambiguous, 0};
  if (pick.Picked == EntryPicked::None) return {};
  *entry = names[pick.Entry];
  return {Lookup::Found, 0};
}

// ---- Whole names ---------------------------------------------------------------

static HostNameKind DeviceKind(NameDevice device) {
  switch (device) {
    case NameDevice::Null: return HostNameKind::NullDevice;
    case NameDevice::Console: return HostNameKind::ConsoleDevice;
    default: return HostNameKind::OtherDevice;
  }
}

static std::string StartOf(const DosNamePlan& plan, const std::string* roots) {
  if (plan.Start == PlanStart::Root) return plan.Drive != 0 ? roots[plan.Drive - 'A'] : "/";
  std::string start;
  for (uint16_t i = 0; i < plan.Up; ++i) start = Joined(start, "..");
  return start;
}

static HostName Unfound(const Step& step, const std::string& component) {
  switch (step.Result) {
    case Lookup::Failed: return {HostNameKind::Unreachable, LookupError(step.Errno), {}};
    case Lookup::Loop: return {HostNameKind::Nothing, 3, {}};
    default: NoteAmbiguousAlias(component); return {};
  }
}

// Below the start, each component found in turn; from the first that is
// not found on, the rest as given. A device is one where its directory is.
static HostName Walk(const DosNamePlan& plan, std::string path) {
  ShortNameMakers makers = ShortNameMakersOfDrive(plan.Drive);
  bool searching = true;
  int links = LinksFollowed;
  for (size_t i = 0; i < plan.Components.size(); ++i) {
    const PlannedComponent& c = plan.Components[i];
    if (i + 1 == plan.Components.size() && plan.Device != NameDevice::None) {
      if (!searching) return {HostNameKind::Nothing, 3, {}};  // DOS: path not found
      return {DeviceKind(plan.Device), DosFileNotFound, {}};
    }
    if (!searching) {
      path = Joined(path, Utf8FromCodePage437(c.Given));
      continue;
    }
    std::string entry;
    Step step = FindEntry(path, c, makers, &entry);
    if (step.Result == Lookup::Found) {
      step = Enter(&path, entry, &links);  // Missing: a link that points to nothing yet
    } else if (step.Result == Lookup::Missing) {
      path = Joined(path, Utf8FromCodePage437(c.Given));
    }
    if (step.Result != Lookup::Found && step.Result != Lookup::Missing) {
      return Unfound(step, c.Given);
    }
    searching = step.Result == Lookup::Found;
  }
  return {HostNameKind::File, 0, path.empty() ? "." : path};
}

HostName ResolveDosName(std::string_view dosName) {
  std::string roots[26];
  DosDrives drives = TheDrives(roots);
  DosNamePlan plan = PlanDosName(dosName, drives, false);
  NoteDrive(plan.Notice, plan.Drive);
  if (plan.Start == PlanStart::Nowhere || plan.Start == PlanStart::Network) return {};
  return Walk(plan, StartOf(plan, roots));
}
