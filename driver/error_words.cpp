// DOS error numbers in plain words. The numbers are the ones the file
// services of both builds give: DOS's own, and 150 + n for device error n.
#include "driver/error_words.h"

#include "platform/dos_errors.h"
#include "platform/name_rules.h"

struct ErrorWords {
  std::string_view Words;   // what happened
  std::string_view Detail;  // where it is likely to come from, if anywhere
};

static ErrorWords WordsOf(DosError e) {
  switch (e) {
    case DosFileNotFound: return {"File not found", {}};
    case DosPathNotFound: return {"Path not found", "a directory on the way is missing"};
    case DosTooManyOpenFiles: return {"Too many open files", {}};
    case DosAccessDenied: return {"Access denied", "read-only, a directory, or no right to write"};
    case DosInvalidDrive: return {"No such drive", {}};
    case DosWriteProtect: case DosCriticalWriteProtect: return {"Read-only disk", "write-protected or mounted read-only"};
    case DosNotReady: case DosCriticalNotReady: return {"Not ready", "no disk in the drive, or nothing behind the device"};
    case DosSharingViolation: return {"Sharing violation", "another program holds the file"};
    case DosLockViolation: return {"Lock violation", "another program has locked the file"};
    case DosHandleDiskFull: case DosDiskFull: case DosWindowsDiskFull: return {"Disk full", {}};
    case DosInvalidName: return {"A name DOS refuses", {}};
    case DosGeneralError: case DosGeneralFailure: return {"General failure", "the disk or the system failed"};
    default: return {};
  }
}

std::string DosErrorWords(DosError e) {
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
