// Fuzz target: arbitrary DOS names resolved against a small host drive
// with links, a loop, a sticky directory holding another user's link out
// of the drive, and directories that may not be read; and, resolved as
// root, a second user's directory with that user's links into root's
// files and out of the drive, and a directory of that user whose entry is
// swapped for a link out of the drive between inputs. palvorn runs inside
// drive C (mapped), drive D is mapped to a missing directory. Checked,
// whatever the name, is what must never happen:
//   - a plan that climbs above its drive's root, or keeps a "." or "..";
//   - a file, or a lookup that failed, outside drive C;
//   - a device taken for a file;
//   - a name with a character DOS refuses that names anything;
//   - two answers for one name (asked twice, or with / for \\);
//   - for a run as root, a file reached through the second user's
//     directories that is not that user's (or, where nothing is there,
//     a directory that is not that user's).
// The first input byte shapes the drives told to the plan check; the rest
// is the name.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "platform/name_rules.h"
#include "platform/posix/descriptor_walk.h"

static std::string DriveC;     // its real path
static bool AsNobody = false;  // lookups run as nobody, so that mode 000 means something
constexpr uid_t Other = 12345;  // the second user, whose directories USER and SWAP are

static void Make(const std::string& name, mode_t mode = 0755) {
  FuzzCheck(mkdir(ScratchPath(name).c_str(), mode) == 0 || errno == EEXIST, "mkdir", name);
  chmod(ScratchPath(name).c_str(), mode);
}

static void Write(const std::string& name) {
  FILE* f = std::fopen(ScratchPath(name).c_str(), "w");
  FuzzCheck(f != nullptr, "write", name);
  std::fclose(f);
}

static void Link(const char* text, const std::string& name, uid_t owner = 0) {
  FuzzCheck(symlink(text, ScratchPath(name).c_str()) == 0, "symlink", name);
  if (owner != 0) (void)lchown(ScratchPath(name).c_str(), owner, owner);
}

// The modes that keep a lookup out, taken back so that the scratch
// directory can be removed.
static void Unlock() {
  chmod(ScratchPath("drive_c/BBS/LOCKED").c_str(), 0755);
  chmod(ScratchPath("drive_c/BBS/SEARCH").c_str(), 0755);
}

static void Own(const std::string& name) {
  FuzzCheck(lchown(ScratchPath(name).c_str(), Other, Other) == 0, "lchown", name);
}

// The second user's directories: USER with its own file, its links to it
// and out of its own files (root's file on the drive, root's directories,
// out of the drive); SWAP with a directory A and a link B out of the drive,
// exchanged between inputs.
static void MakeOthers() {
  Make("drive_c/USER");
  Write("drive_c/USER/OWN.BBS");
  Make("drive_c/USER/SUB");
  Write("drive_c/USER/SUB/IN.BBS");
  for (const auto& [text, name] : {std::pair{"OWN.BBS", "SELF.BBS"}, {"SUB", "DOWN"},
                                   {"../ROOT.TXT", "ROOTS.TXT"}, {"../BBS", "BBS"},
                                   {"/", "SLASH"}, {"../../..", "UP"}, {"SUB/../..", "OUT"},
                                   {"../USER/SUB/../../BBS/FILES/UTIL.BBS", "ROUND"}}) {
    Link(text, std::string("drive_c/USER/") + name);
  }
  Make("drive_c/SWAP");
  Make("drive_c/SWAP/A");
  Write("drive_c/SWAP/A/IN.BBS");
  Link("/", "drive_c/SWAP/B");
  for (const char* name : {"USER", "USER/OWN.BBS", "USER/SUB", "USER/SUB/IN.BBS", "USER/SELF.BBS",
                           "USER/DOWN", "USER/ROOTS.TXT", "USER/BBS", "USER/SLASH", "USER/UP",
                           "USER/OUT", "USER/ROUND", "SWAP", "SWAP/A", "SWAP/A/IN.BBS",
                           "SWAP/B"}) {
    Own(std::string("drive_c/") + name);
  }
}

static void MakeDrive() {
  MakeScratchDirectory();
  chmod(ScratchPath("").c_str(), 0755);
  for (const char* d : {"drive_c", "drive_c/BBS", "drive_c/BBS/FILES", "drive_c/BBS/Long Directory",
                        "drive_c/DATA"}) {
    Make(d);
  }
  for (const char* f : {"OUTSIDE.TXT", "drive_c/ROOT.TXT", "drive_c/BBS/FILES/UTIL.BBS",
                        "drive_c/BBS/FILES/UTILITIE.BBS", "drive_c/BBS/FILES/utilities.bbs",
                        "drive_c/BBS/FILES/LongFileName.bbs", "drive_c/BBS/FILES/Ambiguous One.txt",
                        "drive_c/BBS/FILES/AmbiguousTwo.txt", "drive_c/BBS/FILES/nul.txt",
                        "drive_c/BBS/FILES/X.LST.OLD", "drive_c/BBS/Long Directory/X.BBS",
                        "drive_c/DATA/FAREA.DAT"}) {
    Write(f);
  }
  Link("LOOP", "drive_c/BBS/LOOP");                    // a loop
  Link("FILES", "drive_c/BBS/LISTS");                  // a link to a directory
  Link("../DATA/FAREA.DAT", "drive_c/BBS/FAREA.DAT");  // up, and still on the drive
  Link("GONE.LST", "drive_c/BBS/DANGLE.LST");
  AsNobody = geteuid() == 0;
  if (AsNobody) {  // only root can give a link to another user
    Make("drive_c/TMP", 01777);
    Link("/", "drive_c/TMP/EVIL", 12345);    // another user's, out of the drive: never followed
    Link("../TMP/EVIL", "drive_c/BBS/VIA");  // root's own link to it
    MakeOthers();
  }
  Make("drive_c/BBS/LOCKED");
  Write("drive_c/BBS/LOCKED/IN.BBS");
  chmod(ScratchPath("drive_c/BBS/LOCKED").c_str(), 0);
  Make("drive_c/BBS/SEARCH");
  Write("drive_c/BBS/SEARCH/In.bbs");
  chmod(ScratchPath("drive_c/BBS/SEARCH").c_str(), 0111);
  char real[PATH_MAX];
  FuzzCheck(realpath(ScratchPath("drive_c").c_str(), real) != nullptr, "realpath");
  DriveC = real;
  setenv("PALVORN_DRIVE_C", DriveC.c_str(), 1);
  setenv("PALVORN_DRIVE_D", ScratchPath("missing").c_str(), 1);
  FuzzCheck(chdir((DriveC + "/BBS").c_str()) == 0, "chdir");
  std::atexit(Unlock);  // before the scratch directory goes
}

// ---- The plan ------------------------------------------------------------------

static void CheckPlan(std::string_view name, uint8_t shape) {
  DosDrives drives;
  for (int n = 0; n < 26; ++n) {
    drives.State[n] = static_cast<DriveState>((shape + n) % 3);
    drives.Depth[n] = static_cast<uint16_t>((shape >> 2) % 4);
  }
  drives.Current = (shape & 0x80) != 0 ? static_cast<char>('A' + shape % 26) : 0;
  drives.HereDepth = shape % 5;
  DosNamePlan plan = PlanDosName(name, drives, (shape & 1) != 0);
  uint16_t depth = plan.Drive != 0 ? drives.Depth[plan.Drive - 'A'] : drives.HereDepth;
  FuzzCheck(plan.Start != PlanStart::Current || plan.Up <= depth, "climbed above the root", name);
  FuzzCheck(plan.Start != PlanStart::Root || plan.Up == 0, "climbed above the root", name);
  for (const PlannedComponent& c : plan.Components) {
    FuzzCheck(!c.Given.empty() && c.Given != "." && c.Given != "..", "a dot left", name, c.Given);
  }
}

// ---- The walk ------------------------------------------------------------------

static bool IsDeviceName(std::string entry) {
  if (entry.find('.') != entry.rfind('.')) return false;  // a second dot: no DOS name
  entry = entry.substr(0, entry.find('.'));
  while (!entry.empty() && entry.back() == ' ') entry.pop_back();
  for (char& c : entry) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  for (const char* device : {"NUL", "CON", "PRN", "AUX", "CLOCK$", "COM1", "COM2", "COM3", "COM4",
                             "LPT1", "LPT2", "LPT3"}) {
    if (entry == device) return true;
  }
  return false;
}

static bool HasRefusedCharacter(std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i) {
    auto byte = static_cast<uint8_t>(name[i]);
    bool colon = name[i] == ':' && i != 1 && i + 1 != name.size();
    if (byte < 0x20 || colon ||
        std::string_view("*?\"<>|").find(name[i]) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// Where a path lies: the real path of its longest part that is there.
static std::string RealPrefix(std::string path) {
  char real[PATH_MAX];
  while (true) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && realpath(path.c_str(), real) != nullptr) return real;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return realpath(".", real) != nullptr ? real : "";
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
}

// Whether a name enters the second user's directories USER or SWAP, whose
// links a run as another user than root may follow anywhere (no link of
// root's leads there): its plan, as the walk has it (drive C mapped and
// current, palvorn in C:\BBS), starts at drive C's root and goes on
// through one of them.
static bool ThroughOthers(std::string_view name) {
  DosDrives drives;
  drives.State['C' - 'A'] = DriveState::Mapped;
  drives.State['D' - 'A'] = DriveState::Missing;
  drives.Current = 'C';
  drives.Depth['C' - 'A'] = 1;
  DosNamePlan plan = PlanDosName(name, drives, false);
  bool onC = plan.Drive == 0 || plan.Drive == 'C';
  bool fromRoot = plan.Start == PlanStart::Root || (plan.Start == PlanStart::Current && plan.Up == 1);
  if (!onC || !fromRoot || plan.Components.size() < 2) return false;
  const std::string& first = plan.Components[0].Dos;
  return first == "USER" || first == "SWAP";
}

static HostName Resolved(std::string_view name) {
  if (AsNobody) FuzzCheck(seteuid(65534) == 0, "seteuid");
  HostName found = ResolveDosName(name);
  if (AsNobody) FuzzCheck(seteuid(0) == 0, "seteuid back");
  ReleaseHostName(&found);
  return found;
}

static void CheckWalk(std::string_view name) {
  HostName found = Resolved(name);
  HostName again = Resolved(name);
  FuzzCheck(found.Kind == again.Kind && found.Path == again.Path && found.Error == again.Error,
            "two answers", found.Path, again.Path);
  std::string slashed(name);
  for (char& c : slashed) c = c == '\\' ? '/' : c;
  HostName other = Resolved(slashed);
  FuzzCheck(found.Kind == other.Kind && found.Path == other.Path, "/ is not \\", found.Path,
            other.Path);
  if (HasRefusedCharacter(name)) {
    FuzzCheck(found.Kind == HostNameKind::Nothing, "a refused name resolves", name, found.Path);
  }
  if (found.Kind != HostNameKind::File) return;
  std::string entry = found.Path.substr(found.Path.rfind('/') + 1);
  FuzzCheck(!IsDeviceName(entry), "a device taken for a file", name, found.Path);
  if (ThroughOthers(name)) return;  // checked as root, by CheckSteering
  std::string real = RealPrefix(found.Path);
  FuzzCheck(real == DriveC || real.starts_with(DriveC + "/"), "outside the drive", name, real);
}

// As root: a name whose walk met the second user's directories ends in
// that user's own files, or is refused. The swap of SWAP's A and B comes
// between inputs (a walk is one call; its descriptors hold what it met).
static void CheckSteering(std::string_view name, bool swapped) {
  static bool exchanged = false;
  if (swapped != exchanged) {
    std::string dir = ScratchPath("drive_c/SWAP");
    FuzzCheck(renameat2(AT_FDCWD, (dir + "/A").c_str(), AT_FDCWD, (dir + "/B").c_str(),
                        RENAME_EXCHANGE) == 0, "swap");
    exchanged = swapped;
  }
  HostName found = ResolveDosName(name);
  if (found.Kind == HostNameKind::File && ThroughOthers(name)) {
    uid_t owner = found.Object >= 0 ? found.Stat.st_uid : found.DirStat.st_uid;
    FuzzCheck(owner == Other, "led out of the other user's files", name, found.Path);
  }
  if (found.Kind == HostNameKind::File) {
    std::string real = RealPrefix(found.Path);
    FuzzCheck(real == DriveC || real.starts_with(DriveC + "/"), "outside the drive", name, real);
  }
  ReleaseHostName(&found);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (DriveC.empty()) MakeDrive();
  if (size == 0 || size > 300) return 0;
  std::string_view name(reinterpret_cast<const char*>(data) + 1, size - 1);
  CheckPlan(name, data[0]);
  CheckWalk(name);
  if (AsNobody) CheckSteering(name, (data[0] & 0x40) != 0);
  return 0;
}
