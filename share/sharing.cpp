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

// The open-mode byte of the existence test: AccessMode without its access
// bits, since the test never asks for write access.
static uint8_t TestMode() { return AccessMode & 0xF8; }

// The existence test's one open attempt, left open.
static DosError TestOpen(std::string_view name, DosHandle* handle) {
  if (name.empty()) return DosFileNotFound;
  return DosOpen(name, TestMode(), handle);
}

// One open attempt, closed again at once.
static DosError TryOpen(std::string_view name) {
  DosHandle handle = 0;
  DosError e = TestOpen(name, &handle);
  if (e == 0) return DosClose(handle);
  return e;
}

// A file whose test open failed is there all the same when the host holds
// it: refused as busy, and a regular file.
static bool ThereButHeld(std::string_view name, DosError e) {
  return WorthRetrying(e) && IsHeldRegularFile(name);
}

bool FileOpens(std::string_view name) { return TryOpen(name) == 0; }

bool FileExists(std::string_view name) {
  DosError e = TryOpen(name);
  return e == 0 || ThereButHeld(name, e);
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

static uint8_t CombinedMode(uint16_t access, uint16_t sharing) {
  return static_cast<uint8_t>((access | sharing) & 0xFF);
}

// The open-mode byte of a shared text open: the combined mode that
// SharedTextOpen opens with through AccessMode, or without sharing
// support the ordinary driver's plain read.
static uint8_t SharedTextMode(bool sharingOn, uint16_t access, uint16_t sharing) {
  return sharingOn ? CombinedMode(access, sharing) : PlainReadMode;
}

// OpenSharedText with the support's answer asked already. A handle in
// opened is the file open under the name with SharedTextMode: the first
// attempt takes it, so the name is not looked up again.
static bool OpenSharedTextAs(TextFileBlock& f, std::string_view name, uint16_t access,
                             uint16_t sharing, bool sharingOn, const DosHandle* opened) {
  if (sharingOn) {
    PrepareSharedText(f, name);
  } else {
    AssignText(f, name);
  }
  if (opened != nullptr) HandTextOn(f, *opened);
  if (!sharingOn) return OpenTextForInput(f) == 0;
  AccessMode = CombinedMode(access, sharing);
  return OpenWithRetries(name, [&f] { return OpenTextForInput(f); });
}

bool OpenSharedText(TextFileBlock& f, std::string_view name, uint16_t access, uint16_t sharing) {
  return OpenSharedTextAs(f, name, access, sharing, SharingInstalled(), nullptr);
}

static ExistingOpen Opened(bool open) { return open ? ExistingOpen::Open : ExistingOpen::Failed; }

// The test's open is kept where the shared open would make the same open.
// Otherwise it is closed and the rest is FileExists and OpenSharedText as
// they stand.
ExistingOpen OpenSharedTextIfExists(TextFileBlock& f, std::string_view name, uint16_t access,
                                    uint16_t sharing) {
  const uint8_t testMode = TestMode();
  DosHandle handle = 0;
  DosError e = TestOpen(name, &handle);
  if (e == 0) {
    bool sharingOn = SharingInstalled();
    if (SharedTextMode(sharingOn, access, sharing) == testMode) {
      return Opened(OpenSharedTextAs(f, name, access, sharing, sharingOn, &handle));
    }
    e = DosClose(handle);
  }
  if (e != 0 && !ThereButHeld(name, e)) return ExistingOpen::Missing;
  return Opened(OpenSharedText(f, name, access, sharing));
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
  AccessMode = CombinedMode(access, sharing);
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
