// The walk of a DOS name's plan by descriptors. Each component is chosen
// among its directory's names and opened relative to the previous
// directory's descriptor without following a link (O_PATH | O_NOFOLLOW;
// a component never holds a '/', so the kernel resolves nothing on its
// own); every check is made with fstat on the descriptor it is about, and
// the file is opened from the descriptor of its directory. A link is read
// here (readlinkat) and followed component by component under two rules:
//   links rule     in a directory that anyone may write to and that has
//                  the sticky bit (/tmp), a link is followed only when it
//                  belongs to palvorn's user or to the directory's owner,
//                  as the kernel's fs.protected_symlinks does where it is
//                  enabled;
//   transitions    a run as root follows a link that lies in a directory
//                  of another user only into that user's own directories
//                  and files, and climbs (..) out of another user's
//                  directory only into one of the same owner, as systemd
//                  chases the paths it follows as root.
// So no user whose files the walk meets can send a run as root elsewhere,
// whether by a link of their own or by swapping a directory for one while
// the run walks. Each directory is read once per run while it stays
// unchanged (its identity and change time; read once more where the names
// read hold none for a component, since a change within one tick of the
// file clock keeps the change time), and the drives and the current
// directory are settled once per run.
#include "platform/posix/descriptor_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/name_notices.h"
#include "platform/name_rules.h"
#include "platform/posix/dos_names.h"
#include "platform/posix/errors.h"
#include "platform/posix/text_encoding.h"

static bool IsNotFound(int error) { return DosErrorFromErrno(error, ErrnoSite::Lookup) <= DosPathNotFound; }

static std::string Joined(const std::string& dir, std::string_view entry) {
  if (dir.empty()) return std::string(entry);
  return dir.back() == '/' ? dir + std::string(entry) : dir + '/' + std::string(entry);
}

static void CloseDescriptor(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// One component of a directory's, never followed where it is a link.
static int OpenComponent(int dir, const char* name) {
  return openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

// A directory the walk stands in.
struct Place {
  int Fd = -1;  // O_PATH
  struct stat St {};
  std::string Path;  // the way here, as text
};

// ---- The run's places: drives, the current directory, / --------------------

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

struct RunPlaces {
  bool Settled = false;
  std::string Mapped[26];  // PALVORN_DRIVE_X as it was when settled
  Place Roots[26];         // the mapped drives' directories
  int RootError[26] = {};  // errno where a mapped drive's directory could not be opened
  Place Here, Slash;
  int HereError = 0;
  DosDrives Drives;
};
static RunPlaces Run;  // owned here: settled at the run's first name

// A directory opened by a path the run was given (a drive's variable, the
// current directory, /): the kernel follows the links in it, as the one
// who set it up meant.
static Place OpenGivenPlace(const char* path, std::string trace, int* error) {
  Place place;
  place.Fd = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (place.Fd >= 0 && fstat(place.Fd, &place.St) != 0) CloseDescriptor(&place.Fd);
  *error = place.Fd < 0 ? errno : 0;
  place.Path = std::move(trace);
  return place;
}

static void ForgetPlaces() {
  for (Place& root : Run.Roots) CloseDescriptor(&root.Fd);
  CloseDescriptor(&Run.Here.Fd);
  CloseDescriptor(&Run.Slash.Fd);
  Run = RunPlaces{};
}

// The drives as PALVORN_DRIVE_X maps them. The current drive is the one
// whose directory holds where palvorn runs (the deepest); every other
// drive's current directory is its root.
static void SettlePlaces() {
  ForgetPlaces();
  Run.Settled = true;
  int error = 0;
  Run.Here = OpenGivenPlace(".", "", &Run.HereError);
  Run.Slash = OpenGivenPlace("/", "/", &error);
  char here[PATH_MAX];
  bool placed = getcwd(here, sizeof here) != nullptr;
  if (placed) Run.Drives.HereDepth = DepthOf(here);
  int deepest = -1;
  for (int n = 0; n < 26; ++n) {
    Run.Mapped[n] = MappedDirectory(n);
    if (Run.Mapped[n].empty()) continue;
    char real[PATH_MAX];
    bool there = realpath(Run.Mapped[n].c_str(), real) != nullptr;
    bool missing = !there && IsNotFound(errno);
    Run.Roots[n] = OpenGivenPlace(Run.Mapped[n].c_str(), Run.Mapped[n], &Run.RootError[n]);
    if (missing || IsNotFound(Run.RootError[n])) {
      Run.Drives.State[n] = DriveState::Missing;
      continue;
    }
    Run.Drives.State[n] = DriveState::Mapped;
    int depth = there && placed ? DepthBelow(here, real) : -1;
    if (depth >= 0 && static_cast<int>(std::string_view(real).size()) > deepest) {
      deepest = static_cast<int>(std::string_view(real).size());
      if (Run.Drives.Current != 0) Run.Drives.Depth[Run.Drives.Current - 'A'] = 0;
      Run.Drives.Current = static_cast<char>('A' + n);
      Run.Drives.Depth[n] = static_cast<uint16_t>(depth);
    }
  }
}

// The places stay the run's while the drive variables and the current
// directory stay as they were (tests change both within one process).
static bool PlacesStillSettled() {
  if (!Run.Settled) return false;
  for (int n = 0; n < 26; ++n) {
    if (MappedDirectory(n) != Run.Mapped[n]) return false;
  }
  struct stat here;
  return Run.Here.Fd >= 0 && stat(".", &here) == 0 && SameObject(Run.Here.St, here);
}

// ---- The directory cache --------------------------------------------------------

struct CachedDirectory {
  dev_t Device;
  ino_t Inode;
  uid_t Reader;             // whose permission read it
  struct timespec Changed;  // its change time when read
  DirectoryNames Names;
};
static std::vector<CachedDirectory> Directories;  // owned here: the run's directory cache

constexpr size_t CachedDirectoriesMost = 64;

static bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Every name of the directory open as fd but "." and "..", or false with
// errno set where it cannot be read to its end.
static bool ReadNames(int fd, DirectoryNames* names) {
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    close(fd);
    return false;
  }
  errno = 0;
  while (const dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") AddDirectoryName(names, name);
    errno = 0;
  }
  int error = errno;  // a directory that cannot be read to its end hides what it holds
  closedir(d);
  errno = error;
  return error == 0;
}

static CachedDirectory* CachedFor(const Place& dir) {
  for (CachedDirectory& cached : Directories) {
    if (cached.Device == dir.St.st_dev && cached.Inode == dir.St.st_ino &&
        cached.Reader == geteuid()) {
      return &cached;
    }
  }
  return nullptr;
}

// The names of dir: as read earlier in the run while its change time is
// the same (unless afresh), or read now; null with *error set where it
// cannot be read. *cached tells which.
static const DirectoryNames* NamesOf(const Place& dir, bool afresh, bool* cached, int* error) {
  CachedDirectory* known = CachedFor(dir);
  *cached = known != nullptr && !afresh && SameTime(known->Changed, dir.St.st_ctim);
  if (*cached) return &known->Names;
  int fd = openat(dir.Fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) != 0) CloseDescriptor(&fd);
  DirectoryNames names;
  if (fd < 0 || !ReadNames(fd, &names)) {
    *error = errno;
    return nullptr;
  }
  IndexDirectoryNames(&names);
  if (known == nullptr) {
    if (Directories.size() >= CachedDirectoriesMost) Directories.erase(Directories.begin());
    known = &Directories.emplace_back();
  }
  *known = {st.st_dev, st.st_ino, geteuid(), st.st_ctim, std::move(names)};
  return &known->Names;
}

// ---- Steps ---------------------------------------------------------------------

constexpr int LinksFollowed = 40;  // as many as the kernel follows

enum class Lookup : uint8_t { Found, Missing, Failed, NoPath, Ambiguous };

struct Step {
  Lookup Result = Lookup::Missing;
  int Errno = 0;  // where Result is Failed
};

static Step Failed(int error) { return {Lookup::Failed, error}; }
constexpr Step Missing{Lookup::Missing, 0};

// The sticky-directory rule for links (see the top of the file).
static bool MayFollow(const struct stat& dir, const struct stat& link) {
  bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == geteuid() || link.st_uid == dir.st_uid;
}

// Whose objects alone a link may lead to: the owner of the directory that
// holds it, for a run as root in another user's directory; Anyone else.
constexpr int64_t Anyone = -1;

static int64_t SteeredBy(const struct stat& dir) {
  return geteuid() == 0 && dir.st_uid != 0 ? static_cast<int64_t>(dir.st_uid) : Anyone;
}

static bool OwnedAsSteered(int64_t owner, const struct stat& st) {
  return owner == Anyone || static_cast<int64_t>(st.st_uid) == owner;
}

// Moves at to its parent (.. of / is / itself), under the transition
// rule: out of another user's directory only into one of the same owner.
static Step EnterParent(Place* at, int64_t owner) {
  int fd = OpenComponent(at->Fd, "..");
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    int error = errno;
    CloseDescriptor(&fd);
    return Failed(error);
  }
  if (!OwnedAsSteered(SteeredBy(at->St), st) || !OwnedAsSteered(owner, st)) {
    close(fd);
    return Failed(EACCES);
  }
  close(at->Fd);
  *at = {fd, st, Joined(at->Path, "..")};
  return {Lookup::Found, 0};
}

// What a name in a directory turned out to be, every link followed.
struct Reached {
  std::string Entry;  // in the directory the walk then stands in; "." for that one itself
  int Fd = -1;        // O_PATH; -1 where nothing is there
  struct stat St {};
  std::string Path;
};

static Reached ThePlaceItself(const Place& at) {
  return {".", fcntl(at.Fd, F_DUPFD_CLOEXEC, 0), at.St, at.Path};
}

static Step Reach(Place* at, const std::string& name, Reached* end, int* links, int64_t owner);

// Walks a link's text from at (the link's own directory, or / for an
// absolute link), each of its components an exact name; *at ends in the
// directory that holds where it leads.
static Step FollowText(Place* at, std::string_view text, Reached* end, int* links,
                       int64_t owner) {
  if (text.starts_with('/')) {
    if (!OwnedAsSteered(owner, Run.Slash.St) || Run.Slash.Fd < 0) return Failed(EACCES);
    close(at->Fd);
    *at = {fcntl(Run.Slash.Fd, F_DUPFD_CLOEXEC, 0), Run.Slash.St, "/"};
    if (at->Fd < 0) return Failed(errno);
  }
  std::vector<std::string> parts;
  for (size_t i = 0; i < text.size();) {
    size_t slash = std::min(text.find('/', i), text.size());
    std::string part(text.substr(i, slash - i));
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    i = slash + 1;
  }
  if (parts.empty()) *end = ThePlaceItself(*at);  // a link to . or /
  for (size_t i = 0; i < parts.size(); ++i) {
    CloseDescriptor(&end->Fd);
    Step step = parts[i] == ".." ? EnterParent(at, owner) : Reach(at, parts[i], end, links, owner);
    if (step.Result == Lookup::Found && parts[i] == "..") *end = ThePlaceItself(*at);
    bool last = i + 1 == parts.size();
    if (last || (step.Result != Lookup::Found && step.Result != Lookup::Missing)) return step;
    if (step.Result == Lookup::Missing || !S_ISDIR(end->St.st_mode)) return {Lookup::NoPath, 0};
    if (end->Entry != ".") {  // into the directory reached
      close(at->Fd);
      *at = {end->Fd, end->St, end->Path};
      end->Fd = -1;
    }
  }
  return {Lookup::Found, 0};
}

// Follows the link open as fd (described by st) that lies in at.
static Step Follow(Place* at, int fd, const struct stat& st, Reached* end, int* links,
                   int64_t owner) {
  if (--*links < 0) return {Lookup::NoPath, 0};  // ELOOP: path not found
  if (!MayFollow(at->St, st)) return Failed(EACCES);
  if (owner == Anyone) owner = SteeredBy(at->St);
  if (!OwnedAsSteered(owner, st)) return Failed(EACCES);
  char text[PATH_MAX];
  ssize_t n = readlinkat(fd, "", text, sizeof text);
  if (n < 0) return Failed(errno);
  if (static_cast<size_t>(n) == sizeof text) return Failed(ENAMETOOLONG);
  return FollowText(at, std::string_view(text, static_cast<size_t>(n)), end, links, owner);
}

// Opens name, an entry of at, and follows it where it is a link; at ends
// in the directory that holds what *end describes. Missing where nothing
// is there (a dangling link's end included).
static Step Reach(Place* at, const std::string& name, Reached* end, int* links, int64_t owner) {
  int fd = OpenComponent(at->Fd, name.c_str());
  int error = errno;
  *end = {name, fd, {}, Joined(at->Path, name)};
  if (fd < 0) return IsNotFound(error) ? Missing : Failed(error);
  if (fstat(fd, &end->St) != 0) {
    error = errno;
    CloseDescriptor(&end->Fd);
    return Failed(error);
  }
  if (!OwnedAsSteered(owner, end->St)) {  // a way out of the steering user's own files
    CloseDescriptor(&end->Fd);
    return Failed(EACCES);
  }
  if (!S_ISLNK(end->St.st_mode)) return {Lookup::Found, 0};
  int link = end->Fd;
  struct stat st = end->St;
  end->Fd = -1;
  Step step = Follow(at, link, st, end, links, owner);
  close(link);
  if (step.Result != Lookup::Found) CloseDescriptor(&end->Fd);
  return step;
}

// ---- Components ----------------------------------------------------------------

// A directory that may be searched but not read can still be asked for
// the component's exact forms.
static DirectoryNames ProbedNames(const Place& dir, const PlannedComponent& c) {
  DirectoryNames there;
  for (const std::string& form : ExactFormsOf(c)) {
    struct stat st;
    if (fstatat(dir.Fd, form.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) AddDirectoryName(&there, form);
  }
  IndexDirectoryNames(&there);
  return there;
}

// The entry of dir that c names, chosen among the directory's names. A
// change within one tick of the clock that stamps the directory's change
// time (a few milliseconds) keeps that time, so names read earlier that
// hold none for c are read once more before c counts as not there.
static Step Choose(const Place& dir, const PlannedComponent& c, const ShortNameMakers& makers,
                   std::string* entry) {
  EntryChoice choice = EntryChoice::None;
  bool cached = true;
  for (bool afresh = false; cached && choice == EntryChoice::None; afresh = true) {
    int error = 0;
    const DirectoryNames* names = NamesOf(dir, afresh, &cached, &error);
    DirectoryNames probed;
    if (names == nullptr) {
      if (IsNotFound(error)) return Missing;
      if (error != EACCES) return Failed(error);
      probed = ProbedNames(dir, c);
      if (probed.Starts.empty()) return Failed(EACCES);
      names = &probed;
    }
    choice = ChooseEntry(*names, c, makers, entry);
  }
  switch (choice) {
    case EntryChoice::Found: return {Lookup::Found, 0};
    case EntryChoice::Ambiguous: return {Lookup::Ambiguous, 0};
    default: return Missing;
  }
}

// ---- Whole names ---------------------------------------------------------------

static Step StartOf(const DosNamePlan& plan, Place* at) {
  const Place* from = &Run.Here;
  int error = Run.HereError;
  if (plan.Start == PlanStart::Root && plan.Drive == 0) {
    from = &Run.Slash;
  } else if (plan.Start == PlanStart::Root) {
    from = &Run.Roots[plan.Drive - 'A'];
    error = Run.RootError[plan.Drive - 'A'];
  }
  if (from->Fd < 0) return Failed(error != 0 ? error : ENOENT);
  *at = {fcntl(from->Fd, F_DUPFD_CLOEXEC, 0), from->St, from->Path};
  if (at->Fd < 0) return Failed(errno);
  for (uint16_t i = 0; plan.Start == PlanStart::Current && i < plan.Up; ++i) {
    Step step = EnterParent(at, Anyone);
    if (step.Result != Lookup::Found) return step;
  }
  return {Lookup::Found, 0};
}

static HostName NoFile(HostNameKind kind, DosError error) {
  HostName found;
  found.Kind = kind;
  found.Error = error;
  return found;
}

static HostName Unfound(Place* at, const Step& step, const std::string& component) {
  CloseDescriptor(&at->Fd);
  switch (step.Result) {
    case Lookup::Failed: {
      DosError e = DosErrorFromErrno(step.Errno, ErrnoSite::Lookup);
      return NoFile(e <= DosPathNotFound ? HostNameKind::Nothing : HostNameKind::Unreachable, e);
    }
    case Lookup::Ambiguous: NoteAmbiguousAlias(component); return {};
    default: return NoFile(HostNameKind::Nothing, DosPathNotFound);
  }
}

static HostName FileAt(Place* at, Reached* end) {
  HostName found{HostNameKind::File, 0, at->Fd, at->St, end->Entry, end->Fd, end->St, end->Path};
  at->Fd = end->Fd = -1;
  if (found.Path.empty()) found.Path = ".";
  return found;
}

// Below the start, each component chosen and entered in turn. A device is
// one where its directory is; a last component that is not there is where
// a new file goes, under its name as given.
static HostName Walk(const DosNamePlan& plan) {
  Place at;
  Step step = StartOf(plan, &at);
  if (step.Result != Lookup::Found) return Unfound(&at, step, "");
  Reached end = plan.Components.empty() ? ThePlaceItself(at) : Reached{};  // the start itself
  int links = LinksFollowed;
  ShortNameMakers makers = ShortNameMakersOfDrive(plan.Drive);
  for (size_t i = 0; i < plan.Components.size(); ++i) {
    CloseDescriptor(&end.Fd);
    const PlannedComponent& c = plan.Components[i];
    bool last = i + 1 == plan.Components.size();
    if (last && plan.Device != NameDevice::None) {
      CloseDescriptor(&at.Fd);
      return NoFile(DeviceKind(plan.Device), DosFileNotFound);
    }
    std::string entry;
    step = Choose(at, c, makers, &entry);
    if (step.Result == Lookup::Missing) {  // not there: a new file takes the name as given
      std::string given = Utf8FromCodePage437(c.Given);
      end = {given, -1, {}, Joined(at.Path, given)};
    } else if (step.Result == Lookup::Found) {
      step = Reach(&at, entry, &end, &links, Anyone);  // Missing: a link to nothing yet
    }
    if (step.Result == Lookup::Missing && last) return FileAt(&at, &end);
    if (step.Result == Lookup::Missing) return Unfound(&at, {Lookup::NoPath, 0}, c.Given);
    if (step.Result != Lookup::Found) return Unfound(&at, step, c.Given);
    if (last) break;
    if (!S_ISDIR(end.St.st_mode)) {
      CloseDescriptor(&end.Fd);
      return Unfound(&at, {Lookup::NoPath, 0}, c.Given);
    }
    if (end.Entry != ".") {
      close(at.Fd);
      at = {end.Fd, end.St, end.Path};
      end.Fd = -1;
    }
  }
  return FileAt(&at, &end);
}

HostName ResolveDosName(std::string_view dosName) {
  if (!PlacesStillSettled()) SettlePlaces();
  DosNamePlan plan = PlanDosName(dosName, Run.Drives, false);
  NoteDrive(plan.Notice, plan.Drive);
  if (plan.Start == PlanStart::Nowhere || plan.Start == PlanStart::Network) return {};
  return Walk(plan);
}

void ReleaseHostName(HostName* name) {
  CloseDescriptor(&name->Dir);
  CloseDescriptor(&name->Object);
}

bool IsWalkedObject(const HostName& name, const struct stat& st) {
  return name.Object >= 0 && SameObject(name.Stat, st);
}
