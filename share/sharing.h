// Opens and region locks for the host's files, with the retries that let
// palvorn wait for a host that holds them. Callers get success or a DOS
// error number and report it; the console only shows a wait while it
// lasts, on a terminal (ShowWaitAttempt).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_files.h"
#include "text/text_file.h"

// The open-mode byte of every open of an existing host file: 2 (read and
// write, compatibility) at start, then the combined mode of the last shared
// open made with sharing support on (each sets it), never set back. Owned
// here.
extern uint8_t AccessMode;

constexpr uint16_t StateRecordsOpen = 0xD7B4;

struct RecordFile {
  DosHandle Handle = 0xFFFF;
  uint16_t State = StateClosed;
  uint16_t RecordLength = 0;
  std::string Name;
};

// Access and sharing words of the host's files: read only, deny none.
constexpr uint16_t AccessRead = 0x00;
constexpr uint16_t ShareDenyNone = 0x40;

constexpr int32_t OpenAttempts = 60;
constexpr int32_t LockAttempts = 60;
constexpr uint32_t RetryWaitMs = 1000;
constexpr int32_t WholeFileSpan = 999999999;

// True when the named file is there to be opened with the current
// AccessMode, for reading; an empty name never exists. A file that the
// host holds (the open is refused as busy) still exists when it is a
// regular file, so that its shared open waits for it.
bool FileExists(std::string_view name);
// True when the named file opens, for reading, with the current
// AccessMode: one attempt. A file that is there but may not be opened
// counts as missing: the test of the configuration file.
bool FileOpens(std::string_view name);

bool SharingInstalled();
[[nodiscard]] bool OpenSharedText(TextFileBlock& f, std::string_view name, uint16_t access,
                                  uint16_t sharing);

// FileExists of the name and, where it answers true, OpenSharedText of it,
// one right after the other: Missing, or whether the shared open opened
// it. The name is looked up once where the test's open is the open that
// the shared open would make (the same open-mode byte): that open file is
// then the shared open's first attempt, not closed and opened again.
enum class ExistingOpen : uint8_t { Missing, Open, Failed };
[[nodiscard]] ExistingOpen OpenSharedTextIfExists(TextFileBlock& f, std::string_view name,
                                                  uint16_t access, uint16_t sharing);
[[nodiscard]] bool OpenSharedRecordFile(RecordFile& f, std::string_view name,
                                        uint16_t recordLength, uint16_t access,
                                        uint16_t sharing);
DosHandle RecordFileHandle(const RecordFile& f);
DosHandle TextFileHandle(const TextFileBlock& f);
[[nodiscard]] DosError LockRegion(DosHandle handle, int32_t offset, int32_t length);
void UnlockRegion(DosHandle handle, int32_t offset, int32_t length);
[[nodiscard]] DosError LockWholeFile(const TextFileBlock& f);
void UnlockWholeFile(const TextFileBlock& f);
