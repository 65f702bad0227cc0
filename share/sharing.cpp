// Shared opens and region locks with retries: a host that holds a file is
// waited for, 60 attempts one second apart, and the whole run waits. On a
// terminal the console shows the wait, which file and which attempt; the
// rest is the callers' to report.
#include "share/sharing.h"

#include "console/console.h"
#include "platform/host.h"
#include "share/shared_text.h"

uint8_t AccessMode = 2;

// The name of the file opened last, for the console's row of a wait: a
// lock is only ever asked for on the file just opened. Owned here.
static std::string HeldName;

// Asked anew on every call: the support could come or go while palvorn runs.
bool SharingInstalled() { return DosSharingInstalled(); }

// Only a file held by another process (5) or a general failure (162) is
// worth another attempt; a missing file or path is not.
static bool WorthRetrying(DosError e) { return e == DosAccessDenied || e == DosGeneralFailure; }

// A busy file is one that the host holds; the attributes tell a regular
// file from a directory or a device without opening it.
static bool IsHeldRegularFile(std::string_view name) {
  uint16_t attributes = 0;
  if (DosGetAttributes(name, &attributes) != 0) return false;
  return (attributes & (DosAttributeDirectory | DosAttributeDevice)) == 0;
}

// One open attempt, closed again at once; never asks for write access.
static DosError TryOpen(std::string_view name) {
  if (name.empty()) return DosFileNotFound;
  DosHandle handle = 0;
  DosError e = DosOpen(name, AccessMode & 0xF8, &handle);
  if (e == 0) return DosClose(handle);
  return e;
}

bool FileOpens(std::string_view name) { return TryOpen(name) == 0; }

bool FileExists(std::string_view name) {
  DosError e = TryOpen(name);
  return e == 0 || (WorthRetrying(e) && IsHeldRegularFile(name));
}

// Up to 60 attempts of an open, a wait after every one that failed with a
// retryable error, the last included.
template <typename Attempt>
static bool OpenWithRetries(std::string_view name, Attempt attempt) {
  HeldName = name;
  for (int32_t i = 1; i <= OpenAttempts; ++i) {
    DosError e = attempt();
    if (e == 0 || !WorthRetrying(e)) {
      EndWait();
      return e == 0;
    }
    ShowWaitAttempt(HeldName, i, OpenAttempts);
    HostWait(RetryWaitMs);
  }
  EndWait();
  return false;
}

bool OpenSharedText(TextFileBlock& f, std::string_view name, uint16_t access, uint16_t sharing) {
  if (!SharingInstalled()) {
    AssignText(f, name);
    return OpenTextForInput(f) == 0;
  }
  PrepareSharedText(f, name);
  AccessMode = static_cast<uint8_t>((access | sharing) & 0xFF);
  return OpenWithRetries(name, [&f] { return OpenTextForInput(f); });
}

static DosError OpenRecords(RecordFile& f) {
  DosHandle handle = 0;
  DosError e = DosOpen(f.Name, AccessMode, &handle);
  if (e != 0) return e;
  f.Handle = handle;
  f.State = StateRecordsOpen;
  return 0;
}

bool OpenSharedRecordFile(RecordFile& f, std::string_view name, uint16_t recordLength,
                          uint16_t access, uint16_t sharing) {
  f = RecordFile{};
  f.Name = std::string(name);  // whole: Linux names are not cut at 79
  f.RecordLength = recordLength;
  if (!SharingInstalled()) return OpenRecords(f) == 0;
  AccessMode = static_cast<uint8_t>((access | sharing) & 0xFF);
  return OpenWithRetries(name, [&f] { return OpenRecords(f); });
}

DosHandle RecordFileHandle(const RecordFile& f) { return f.Handle; }
DosHandle TextFileHandle(const TextFileBlock& f) { return f.FileHandle; }

DosError LockRegion(DosHandle handle, int32_t offset, int32_t length) {
  if (!SharingInstalled()) return 0;
  DosError e = 0;
  for (int32_t i = 1; i <= LockAttempts; ++i) {
    e = DosLock(handle, static_cast<uint32_t>(offset), static_cast<uint32_t>(length));
    if (e == 0) break;
    ShowWaitAttempt(HeldName, i, LockAttempts);
    HostWait(RetryWaitMs);
  }
  EndWait();
  return e;
}

void UnlockRegion(DosHandle handle, int32_t offset, int32_t length) {
  if (!SharingInstalled()) return;
  (void)DosUnlock(handle, static_cast<uint32_t>(offset), static_cast<uint32_t>(length));
}

DosError LockWholeFile(const TextFileBlock& f) {
  return LockRegion(TextFileHandle(f), 0, WholeFileSpan);
}

void UnlockWholeFile(const TextFileBlock& f) { UnlockRegion(TextFileHandle(f), 0, WholeFileSpan); }
