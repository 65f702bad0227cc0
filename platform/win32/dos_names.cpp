// DOS names on Windows. The system finds drives, network shares and either
// case, and knows the short names its volume keeps; what is palvorn's own
// is the plan shared with the Linux build: the folded dots, the devices
// (a list named NUL is not found, rather than opened and refused as no
// disk file after a minute of retries; Windows' own reserved names too),
// DOS's own form of a long name first (under NTVDM a DOS host only ever
// opened the cut name), and a short name that the volume does not know
// (many NTFS volumes keep none; a Samba share shows Windows none), found
// by the rule of the emulator or server that made it (platform/short_names).
#include "platform/win32/dos_names.h"

#include <windows.h>

#include <vector>

#include "platform/entry_choice.h"
#include "platform/name_notices.h"
#include "platform/name_rules.h"
#include "platform/win32/win32_support.h"

// How many components a full path has below its drive's root ("D:\\GAMES" 1).
static uint16_t DepthOf(const std::wstring& full) {
  uint16_t depth = 0;
  for (size_t i = 3; i < full.size(); ++i) depth += full[i] != L'\\' && full[i - 1] == L'\\';
  return depth;
}

// The current drive and how deep each drive's current directory lies, as
// the system keeps them; every letter is the system's.
static DosDrives TheDrives() {
  DosDrives drives;
  for (int n = 0; n < 26; ++n) {
    drives.State[n] = DriveState::Mapped;
    wchar_t drive[] = {static_cast<wchar_t>(L'A' + n), L':', 0};
    drives.Depth[n] = DepthOf(FullPath(drive));  // "D:" is D:'s current directory
  }
  std::wstring here = FullPath(L".");
  if (here.size() >= 2 && here[1] == L':') drives.Current = static_cast<char>(here[0] & ~0x20);
  return drives;
}

static std::wstring Joined(const std::wstring& path, const std::wstring& component) {
  if (path.empty() || path.back() == L'\\' || path.back() == L':') return path + component;
  return path + L'\\' + component;
}

// True unless the system says that nothing is there: a name it holds but
// cannot show now (held, refused) is there, and its open tells the rest.
static bool Exists(const std::wstring& path) {
  if (GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  DWORD e = GetLastError();
  return e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND && e != ERROR_INVALID_NAME &&
         e != ERROR_BAD_NETPATH && e != ERROR_BAD_NET_NAME && e != ERROR_DIRECTORY;
}

enum class Lookup : uint8_t { Found, Missing, Ambiguous };

static std::string Utf8Of(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n,
                        nullptr, nullptr);
  }
  return utf8;
}

// The entry of dir that a maker's rule gives the component's short name,
// where the volume knows no such short name itself.
static Lookup AliasEntry(const std::wstring& dir, const PlannedComponent& c,
                         const ShortNameMakers& makers, std::wstring* entry) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(WidePath(Joined(dir, L"*")).c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return Lookup::Missing;
  std::vector<std::wstring> wide;
  std::vector<std::string> names;
  do {
    wide.emplace_back(found.cFileName);
    names.push_back(Utf8Of(wide.back()));
  } while (FindNextFileW(find, &found));
  FindClose(find);
  DirectoryShortNames shortNames;  // this reading's
  std::vector<std::string_view> views(names.begin(), names.end());
  EntryPick pick =
      PickByShortName(views, &shortNames, {{}, {}, {Utf8Of(WideName(c.Alias))}}, makers);
  if (pick.Picked == EntryPicked::One) *entry = wide[pick.Entry];
  return pick.Picked == EntryPicked::None ? Lookup::Missing
         : pick.Picked == EntryPicked::One ? Lookup::Found
                                           : Lookup::Ambiguous;
}

// The entry of dir that a planned component names, in the plan's order.
static Lookup FindEntry(const std::wstring& dir, const PlannedComponent& c,
                        const ShortNameMakers& makers, std::wstring* entry) {
  for (const std::string* form : {&c.Dos, &c.Long, &c.Given}) {
    if (form == &c.Given && c.Alias.empty()) break;  // the volume's own short name
    *entry = WideName(*form);
    if (!form->empty() && Exists(Joined(dir, *entry))) return Lookup::Found;
  }
  return c.Alias.empty() ? Lookup::Missing : AliasEntry(dir, c, makers, entry);
}

static std::wstring StartOf(const DosNamePlan& plan) {
  if (plan.Start == PlanStart::Network) {
    return L"\\\\" + WideName(plan.Components[0].Given) + L"\\" +
           WideName(plan.Components[1].Given);
  }
  std::wstring start;
  if (plan.Drive != 0) start = {static_cast<wchar_t>(plan.Drive), L':'};
  if (plan.Start == PlanStart::Root) return start + L"\\";
  for (uint16_t i = 0; i < plan.Up; ++i) start = Joined(start, L"..");
  return start;
}

Win32Name ResolveDosName(std::string_view dosName) {
  DosNamePlan plan = PlanDosName(dosName, TheDrives(), true);
  if (plan.Start == PlanStart::Nowhere) return {};
  std::wstring path = StartOf(plan);
  ShortNameMakers makers = ShortNameMakersOfDrive(plan.Drive);
  bool searching = true;
  size_t first = plan.Start == PlanStart::Network ? 2 : 0;
  for (size_t i = first; i < plan.Components.size(); ++i) {
    const PlannedComponent& c = plan.Components[i];
    if (i + 1 == plan.Components.size() && plan.Device != NameDevice::None) {
      return {searching ? DeviceKind(plan.Device) : HostNameKind::Nothing, {}};
    }
    std::wstring entry;
    Lookup found = searching ? FindEntry(path, c, makers, &entry) : Lookup::Missing;
    if (found == Lookup::Ambiguous) {
      NoteAmbiguousAlias(c.Given);
      return {};
    }
    searching = found == Lookup::Found;
    path = Joined(path, searching ? entry : WideName(c.Given));
  }
  return {HostNameKind::File, WidePath(path)};
}
