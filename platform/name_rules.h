// The rules of a DOS name that hold wherever palvorn runs: separators, the
// drive, components, devices and the 8.3 cut. Each platform layer finds a
// name's file with them; nothing here asks the system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What a DOS name says before any directory is looked at.
struct DosNameParts {
  char Drive = 0;             // the drive letter as written; 0 when there is none
  bool Network = false;       // it begins with two separators: \\SERVER\SHARE\...
  bool Rooted = false;        // its components start at the root (of the drive)
  bool NamesNothing = false;  // a character DOS refuses, an empty component, a trailing separator
  // Each without its trailing dots and spaces; "." and ".." as they are.
  std::vector<std::string> Components;
};

DosNameParts SplitDosName(std::string_view name);

enum class DosDevice : uint8_t { None, Null, Console, Other };

// The device a last component names: its part before the first dot is
// CON, PRN, AUX, NUL, CLOCK$, COM1-COM9 or LPT1-LPT9, in any case.
DosDevice DeviceOf(std::string_view component);

// True when a and b differ at most in the case of ASCII letters, as DOS
// compares names.
bool SameIgnoringCase(std::string_view a, std::string_view b);

// More than DOS allows: over 8 characters before the first dot, or over 3
// after it.
bool IsLongComponent(std::string_view component);
// The component as DOS cut it: 8 characters before the first dot, 3 after.
std::string EightThreeCut(std::string_view component);
