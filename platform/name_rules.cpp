// The rules of a DOS name, settled as text before any lookup: how it
// splits, what it refuses, where it starts, how its dots fold, which names
// are devices, and the forms DOS and the emulators gave each component.
#include "platform/name_rules.h"

#include <algorithm>

#include "platform/ascii_case.h"

static bool IsSeparator(char c) { return c == '\\' || c == '/'; }

static bool HasDrive(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' && AsciiUpper(name[0]) >= 'A' &&
         AsciiUpper(name[0]) <= 'Z';
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// ---- Components ----------------------------------------------------------------

// The characters that DOS and Windows refuse in a name: the wildcards, the
// redirections, the quote, a colon past the drive, and the control bytes.
static bool IsRefused(char c) {
  auto byte = static_cast<uint8_t>(c);
  return byte < 0x20 || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|' ||
         c == ':';
}

static bool HasSecondDot(std::string_view component) {
  return std::count(component.begin(), component.end(), '.') > 1;
}

// DOS kept a name as 8 + 3 characters padded with blanks: trailing dots
// and spaces mean nothing ("UTIL.BBS." is UTIL.BBS), nor do blanks before
// the dot ("UTIL .BBS"). "." and ".." keep their meaning; a name with a
// second dot is no DOS name and keeps its blanks.
static std::string WithoutPadding(std::string_view component) {
  if (component == "." || component == "..") return std::string(component);
  size_t end = component.find_last_not_of(". ");
  std::string kept(component.substr(0, end == std::string_view::npos ? 0 : end + 1));
  size_t dot = kept.find('.');
  if (dot == std::string::npos || HasSecondDot(kept)) return kept;
  std::string_view stem = std::string_view(kept).substr(0, dot);
  return std::string(stem.substr(0, stem.find_last_not_of(' ') + 1)) + kept.substr(dot);
}

// More than DOS allows: a second dot, over 8 characters before the dot, or
// over 3 after it.
static bool IsLong(std::string_view component) {
  size_t dot = component.find('.');
  if (dot == std::string_view::npos) return component.size() > 8;
  return HasSecondDot(component) || dot > 8 || component.size() - dot - 1 > 3;
}

// The component as DOS made it: upper case, 8 characters before the dot, 3 after.
static std::string DosForm(std::string_view component) {
  size_t dot = std::min(component.find('.'), component.size());
  std::string cut(component.substr(0, std::min<size_t>(dot, 8)));
  if (dot < component.size()) cut.append(".").append(component.substr(dot + 1, 3));
  return AsciiUpperCase(cut);
}

static PlannedComponent PlanComponent(std::string component) {
  PlannedComponent c;
  if (!HasSecondDot(component)) c.Dos = DosForm(component);
  if (IsLong(component)) c.Long = component;
  size_t tilde = component.find('~'), dot = std::min(component.find('.'), component.size());
  if (!IsLong(component) && tilde != std::string::npos && tilde + 1 < dot) {
    c.Alias = AsciiUpperCase(component);
  }
  c.Given = std::move(component);
  return c;
}

// ---- Devices -------------------------------------------------------------------

static bool IsNumberedDevice(std::string_view base, std::string_view stem, char last) {
  return base.size() == 4 && SameIgnoringCase(base.substr(0, 3), stem) && base[3] >= '1' &&
         base[3] <= last;
}

// The device a last component names: its part before the dot is CON, PRN,
// AUX, NUL, CLOCK$, COM1-COM4 or LPT1-LPT3 (Windows: to COM9 and LPT9), in
// any case. A name with a second dot is no DOS name, and no device.
static NameDevice DeviceOf(std::string_view component, bool windowsDevices) {
  if (HasSecondDot(component)) return NameDevice::None;
  std::string_view base = component.substr(0, component.find('.'));
  if (SameIgnoringCase(base, "NUL")) return NameDevice::Null;
  if (SameIgnoringCase(base, "CON")) return NameDevice::Console;
  for (std::string_view other : {"PRN", "AUX", "CLOCK$"}) {
    if (SameIgnoringCase(base, other)) return NameDevice::Other;
  }
  if (IsNumberedDevice(base, "COM", windowsDevices ? '9' : '4') ||
      IsNumberedDevice(base, "LPT", windowsDevices ? '9' : '3')) {
    return NameDevice::Other;
  }
  return NameDevice::None;
}

// ---- Whole names ---------------------------------------------------------------

// The raw components between separators; false where one holds a character
// DOS refuses. A last component may end in a device's colon ("NUL:").
static bool SplitComponents(std::string_view name, std::vector<std::string>* components) {
  size_t i = 0;
  while (i < name.size()) {
    while (i < name.size() && IsSeparator(name[i])) ++i;
    size_t end = i;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (end > i) components->emplace_back(name.substr(i, end - i));
    i = end;
  }
  for (std::string& c : *components) {
    bool last = &c == &components->back();
    if (last && c.size() > 1 && c.back() == ':') c.pop_back();  // tested as a device below
    if (std::any_of(c.begin(), c.end(), IsRefused)) return false;
  }
  return true;
}

// Where a name starts, from its drive and whether it is rooted; *depth is
// how far its current directory lies below the root.
static void SettlePlanStart(DosNamePlan& plan, char drive, bool rooted, const DosDrives& drives,
                            uint16_t* depth) {
  int n = drive != 0 ? AsciiUpper(drive) - 'A' : -1;
  if (n >= 0 && drives.State[n] == DriveState::Missing) {
    plan.Notice = DriveNotice::Missing;
  } else if (n >= 0 && drives.State[n] == DriveState::Unmapped && rooted) {
    plan.Notice = DriveNotice::Unmapped;
  }
  if (plan.Notice != DriveNotice::None) {
    plan.Drive = AsciiUpper(drive);
    return;
  }
  if (n < 0 || drives.State[n] == DriveState::Unmapped) {  // "X:name": where palvorn runs
    n = drives.Current != 0 ? drives.Current - 'A' : -1;
  }
  plan.Drive = n >= 0 ? static_cast<char>('A' + n) : 0;
  *depth = n >= 0 ? drives.Depth[n] : drives.HereDepth;
  plan.Start = rooted || *depth == 0 ? PlanStart::Root : PlanStart::Current;
}

// "." and ".." folded as text, as DOS folds them: ".." at the start climbs
// the current directory, never above the drive's root. The first `kept`
// components (a network name's server and share) are the root.
static bool FoldDots(DosNamePlan& plan, std::vector<std::string>& raw, size_t kept,
                     uint16_t depth) {
  for (size_t i = 0; i < raw.size(); ++i) {
    std::string c = WithoutPadding(raw[i]);
    if (c.empty() || (i < kept && (c == "." || c == ".."))) return false;  // \\.\ is no server
    if (c == ".") continue;
    if (c == "..") {
      if (plan.Components.size() > kept) {
        plan.Components.pop_back();
      } else if (plan.Start == PlanStart::Current && plan.Up < depth) {
        ++plan.Up;
      }
      continue;
    }
    plan.Components.push_back(PlanComponent(std::move(c)));
  }
  return true;
}

DosNamePlan PlanDosName(std::string_view name, const DosDrives& drives, bool windowsDevices) {
  DosNamePlan plan;
  char drive = 0;
  if (HasDrive(name)) {
    drive = name[0];
    name.remove_prefix(2);
  }
  bool network = drive == 0 && name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1]);
  bool rooted = !name.empty() && IsSeparator(name[0]);
  std::vector<std::string> raw;
  // A name that ends in a separator names a directory, never a file.
  if ((drive == 0 && name.empty()) || !SplitComponents(name, &raw) ||
      (!raw.empty() && IsSeparator(name.back()))) {
    return plan;
  }
  bool colon = !name.empty() && name.back() == ':';
  uint16_t depth = 0;
  if (network) {
    plan.Start = raw.size() >= 2 ? PlanStart::Network : PlanStart::Nowhere;
  } else {
    SettlePlanStart(plan, drive, rooted, drives, &depth);
  }
  if (plan.Start == PlanStart::Nowhere) return plan;
  if (!FoldDots(plan, raw, network ? 2 : 0, depth)) return {};
  if (!plan.Components.empty()) {
    plan.Device = DeviceOf(plan.Components.back().Given, windowsDevices);
  }
  if (colon && plan.Device == NameDevice::None) return {};  // a colon DOS refuses
  return plan;
}
