// The rules of a DOS name: how it splits, what it refuses, which names are
// devices, and how DOS cut a name too long for it.
#include "platform/name_rules.h"

#include <algorithm>

static bool IsSeparator(char c) { return c == '\\' || c == '/'; }

static char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

static bool HasDrive(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' && Upper(name[0]) >= 'A' && Upper(name[0]) <= 'Z';
}

// The characters that DOS and Windows refuse in a name: the wildcards, the
// redirections, the quote, a colon past the drive, and the control bytes.
static bool IsRefused(char c) {
  auto byte = static_cast<uint8_t>(c);
  return byte < 0x20 || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|' ||
         c == ':';
}

// Trailing dots and spaces mean nothing to DOS ("UTIL.BBS." is UTIL.BBS);
// "." and ".." keep their meaning.
static std::string_view WithoutTrailingDots(std::string_view component) {
  if (component == "." || component == "..") return component;
  size_t end = component.find_last_not_of(". ");
  return end == std::string_view::npos ? std::string_view{} : component.substr(0, end + 1);
}

static void AddComponent(DosNameParts& parts, std::string_view component) {
  for (char c : component) parts.NamesNothing |= IsRefused(c);
  std::string_view kept = WithoutTrailingDots(component);
  parts.NamesNothing |= kept.empty();
  parts.Components.emplace_back(kept);
}

DosNameParts SplitDosName(std::string_view name) {
  DosNameParts parts;
  if (HasDrive(name)) {
    parts.Drive = name[0];
    name.remove_prefix(2);
  }
  parts.Network =
      parts.Drive == 0 && name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1]);
  parts.Rooted = !name.empty() && IsSeparator(name[0]);
  size_t i = 0;
  while (i < name.size()) {
    while (i < name.size() && IsSeparator(name[i])) ++i;
    size_t end = i;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (end > i) AddComponent(parts, name.substr(i, end - i));
    i = end;
  }
  // A name that ends in a separator names a directory, never a file.
  parts.NamesNothing |= !parts.Components.empty() && IsSeparator(name.back());
  return parts;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

static bool IsNumberedDevice(std::string_view base, std::string_view stem) {
  return base.size() == 4 && SameIgnoringCase(base.substr(0, 3), stem) && base[3] >= '1' &&
         base[3] <= '9';
}

DosDevice DeviceOf(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  if (SameIgnoringCase(base, "NUL")) return DosDevice::Null;
  if (SameIgnoringCase(base, "CON")) return DosDevice::Console;
  for (std::string_view other : {"PRN", "AUX", "CLOCK$"}) {
    if (SameIgnoringCase(base, other)) return DosDevice::Other;
  }
  if (IsNumberedDevice(base, "COM") || IsNumberedDevice(base, "LPT")) return DosDevice::Other;
  return DosDevice::None;
}

bool IsLongComponent(std::string_view component) {
  size_t dot = component.find('.');
  if (dot == std::string_view::npos) return component.size() > 8;
  return dot > 8 || component.size() - dot - 1 > 3;
}

std::string EightThreeCut(std::string_view component) {
  size_t dot = std::min(component.find('.'), component.size());
  std::string cut(component.substr(0, std::min<size_t>(dot, 8)));
  if (dot < component.size()) cut.append(".").append(component.substr(dot + 1, 3));
  return cut;
}
