// DOS names on Windows. The system finds drives, UNC names, either case
// and drops trailing dots and spaces; palvorn recognises the devices
// itself (a list named NUL is not found, rather than opened and refused
// as no disk file after a minute of retries), refuses what DOS refuses,
// and finds a long name that the host's DOS disk only ever held cut.
#include "platform/win32/dos_names.h"

#include <windows.h>

#include <algorithm>

#include "platform/dos_files.h"
#include "platform/name_rules.h"
#include "platform/win32/win32_support.h"

char DosUnmappedDrive() { return 0; }  // every drive letter is the system's

static bool Exists(const std::string& name) {
  return GetFileAttributesW(WideName(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

static std::string Joined(const std::string& path, const std::string& component) {
  if (path.empty() || path.back() == '\\' || path.back() == ':') return path + component;
  return path + '\\' + component;
}

// The part of the name that the system alone knows (the drive, the root,
// a network name's server and share); *first is the first component past it.
static std::string RootOf(const DosNameParts& parts, size_t* first) {
  *first = 0;
  if (parts.Network) {
    *first = std::min<size_t>(2, parts.Components.size());
    std::string root = "\\";
    for (size_t i = 0; i < *first; ++i) root += "\\" + parts.Components[i];
    return root;
  }
  std::string root;
  if (parts.Drive != 0) root = std::string(1, parts.Drive) + ':';
  if (parts.Rooted) root += '\\';
  return root;
}

static std::string Rebuilt(const DosNameParts& parts) {
  size_t first = 0;
  std::string path = RootOf(parts, &first);
  for (size_t i = first; i < parts.Components.size(); ++i) path = Joined(path, parts.Components[i]);
  return path;
}

// Component by component: a long one that is not there is tried as DOS
// cut it; from the first that is not found either, the rest as given.
static std::string WithCutComponents(const DosNameParts& parts) {
  size_t first = 0;
  std::string path = RootOf(parts, &first);
  bool searching = true;
  for (size_t i = first; i < parts.Components.size(); ++i) {
    const std::string& component = parts.Components[i];
    std::string whole = Joined(path, component);
    if (searching && !Exists(whole)) {
      std::string cut = IsLongComponent(component) ? Joined(path, EightThreeCut(component)) : "";
      searching = !cut.empty() && Exists(cut);
      if (searching) whole = cut;
    }
    path = whole;
  }
  return path;
}

static bool HasLongComponent(const DosNameParts& parts) {
  for (const std::string& component : parts.Components) {
    if (IsLongComponent(component)) return true;
  }
  return false;
}

static Win32NameKind DeviceKind(DosDevice device) {
  switch (device) {
    case DosDevice::Null: return Win32NameKind::NullDevice;
    case DosDevice::Console: return Win32NameKind::ConsoleDevice;
    default: return Win32NameKind::OtherDevice;
  }
}

Win32Name ResolveDosName(std::string_view dosName) {
  DosNameParts parts = SplitDosName(dosName);
  if (dosName.empty() || parts.NamesNothing) return {};
  if (!parts.Components.empty()) {
    DosDevice device = DeviceOf(parts.Components.back());
    if (device != DosDevice::None) return {DeviceKind(device), {}};
  }
  std::string path = Rebuilt(parts);
  if (HasLongComponent(parts) && !Exists(path)) path = WithCutComponents(parts);
  return {Win32NameKind::File, WideName(path)};
}
