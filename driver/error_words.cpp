// DOS error numbers in plain words. The numbers are the ones the file
// services of both builds give: DOS's own, and 150 + n for device error n.
#include "driver/error_words.h"

#include "platform/name_rules.h"

struct ErrorWords {
  std::string_view Words;   // what happened
  std::string_view Detail;  // where it is likely to come from, if anywhere
};

static ErrorWords WordsOf(uint16_t e) {
  switch (e) {
    case 2: return {"File not found", {}};
    case 3: return {"Path not found", "a directory on the way is missing"};
    case 4: return {"Too many open files", {}};
    case 5: return {"Access denied", "read-only, a directory, or no right to write"};
    case 15: return {"No such drive", {}};
    case 19: case 150: return {"Read-only disk", "write-protected or mounted read-only"};
    case 21: case 152: return {"Not ready", "no disk in the drive, or nothing behind the device"};
    case 32: return {"Sharing violation", "another program holds the file"};
    case 33: return {"Lock violation", "another program has locked the file"};
    case 39: case 101: case 112: return {"Disk full", {}};
    case 123: return {"A name DOS refuses", {}};
    case 31: case 162: return {"General failure", "the disk or the system failed"};
    default: return {};
  }
}

std::string DosErrorWords(uint16_t e) {
  ErrorWords words = WordsOf(e);
  std::string number = "DOS error " + std::to_string(e);
  if (words.Words.empty()) return number;
  std::string text = std::string(words.Words) + " (" + number + ")";
  if (!words.Detail.empty()) text += ": " + std::string(words.Detail);
  return text;
}

// The plan of a name with every drive counted as there, so that only the
// name's own form can make it name nothing.
static DosNamePlan PlanOnAnyDrive(std::string_view name) {
  DosDrives drives;
  for (DriveState& state : drives.State) state = DriveState::Mapped;
  return PlanDosName(name, drives, false);
}

bool IsRefusedDosName(std::string_view name) {
  return PlanOnAnyDrive(name).Start == PlanStart::Nowhere;
}

NameDevice DeviceOfDosName(std::string_view name) { return PlanOnAnyDrive(name).Device; }
