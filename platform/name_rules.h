// The rules of a DOS name that hold wherever palvorn runs: separators,
// drives, padding, dots, devices, DOS's own form and the short aliases.
// They turn a name into a plan without asking the system; each platform
// layer only walks the plan against its directories.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the rules must know of the drives, told by the platform layer.
enum class DriveState : uint8_t {
  Unmapped,  // no directory for the drive (Linux: no PALVORN_DRIVE_X)
  Mapped,
  Missing,  // mapped to a directory that is not there
};

struct DosDrives {
  DriveState State[26] = {};  // drive 'A' + n
  uint16_t Depth[26] = {};    // how far each drive's current directory lies below its root
  char Current = 0;           // the drive palvorn runs on; 0 for none (Linux: outside every drive)
  uint16_t HereDepth = 0;     // with no current drive: the depth of where palvorn runs below /
};

// The forms a component is looked for in, in this order: DOS's own form
// (exactly, then without regard to ASCII case); for a component longer
// than 8.3 the name as given (the same two ways); a name that ends in
// dots by these forms; then the short name a maker gave a long name
// (platform/entry_choice).
struct PlannedComponent {
  std::string Dos;    // upper case, cut to 8.3; empty for a name with a second dot
  std::string Long;   // as given, where it is not DOS's form: too long, or a second dot
  std::string Alias;  // upper case, where shaped as a short name: at most 8.3, a '~'
                      // before the dot and something between them; else empty
  std::string Given;  // the component as given, padding gone: the name a new entry takes
};

enum class PlanStart : uint8_t {
  Nowhere,  // the name names nothing
  Root,     // the root of Drive (0: the system's root)
  Current,  // the current directory of Drive (0: where palvorn runs), Up levels above it
  Network,  // \\SERVER\SHARE: the first two components
};

enum class NameDevice : uint8_t { None, Null, Console, Other };

// Why a name named nothing, where the console has something to say.
enum class DriveNotice : uint8_t { None, Unmapped, Missing };

struct DosNamePlan {
  PlanStart Start = PlanStart::Nowhere;
  char Drive = 0;                            // 'A'..'Z', or 0
  uint16_t Up = 0;                           // never more than the current directory's depth
  std::vector<PlannedComponent> Components;  // folded: no ".", no ".."
  NameDevice Device = NameDevice::None;      // what the last component names
  DriveNotice Notice = DriveNotice::None;    // for Drive, where Start is Nowhere
};

// windowsDevices: the build that also takes Windows' reserved names
// COM5-COM9 and LPT4-LPT9 as devices.
DosNamePlan PlanDosName(std::string_view name, const DosDrives& drives, bool windowsDevices);

// True when a and b differ at most in the case of ASCII letters, as DOS
// compares names.
bool SameIgnoringCase(std::string_view a, std::string_view b);
