// DOS file services on Windows. Windows kept DOS's sharing semantics, so
// each service is one Win32 call, and the deny modes and locks are real:
//   open (3Dh)    CreateFileW, OPEN_EXISTING. Access 0/1/2 is GENERIC_READ,
//                 GENERIC_WRITE or both; the sharing bits become dwShareMode,
//                 which names what is *shared*, where DOS names what is
//                 denied (deny all 0x10 → 0, deny write 0x20 → read, deny
//                 read 0x30 → write, deny none 0x40 → read, write and
//                 delete, compatibility 0x00 → read and write, as Windows'
//                 own DOS support treats it). Only disk files open: a
//                 directory is refused by CreateFileW itself (5), a device
//                 or pipe here (5).
//   create (3Ch)  CreateFileW, CREATE_ALWAYS.
//   read (3Fh)    ReadFile. Windows enforces region locks on reads: a read
//                 over another process's exclusive lock fails (33 → 5). A
//                 window read is one ReadFile of up to 128 KiB into a
//                 buffer of this layer's.
//                 Wine keeps locks between lockers only.
//   write (40h)   WriteFile, continued after short writes; a write of zero
//                 bytes is SetEndOfFile at the position, as DOS cuts a file.
//   seek (42h)    SetFilePointerEx, 64-bit under the 32-bit interface.
//   attributes    GetFileAttributesW. It opens nothing, so it answers for a
//   (43h)         file that another process holds deny-all.
//   lock (5Ch)    LockFileEx with LOCKFILE_FAIL_IMMEDIATELY (the sharing
//                 layer does the waiting) and UnlockFileEx. A read-only
//                 handle takes a shared lock: it keeps every writer out and
//                 lets the host go on reading its own list; a writable one
//                 an exclusive lock, as DOS locks are. At an early end the
//                 locks still held are given back before the console is
//                 tried (platform/common/exit_hooks.cpp).
//   sharing check SharingInstalled is true: the system's sharing is always
//   (2Fh/1000h)   there.
//   the list's    CreateFileW(CREATE_NEW) of a fresh file beside the target,
//   replacement   marked for deletion (FileDispositionInfo) until complete,
//                 with the old list's DACL (SetSecurityInfo; under Wine an
//                 access list for the old list's Unix mode, wine_modes.cpp)
//                 and a lock on its first byte held until the rename; at
//                 the commit FlushFileBuffers, then a rename over the
//                 target through the handle that holds the lock
//                 (FileRenameInfo); a hidden list that a dead run left is
//                 removed by the rule of
//                 platform/common/fresh_lock.cpp. The run's inputs, never
//                 replaced (platform/common/input_files.cpp), are known by
//                 volume serial and file index (GetFileInformationByHandle),
//                 as Linux knows them by device and inode. A device target
//                 (NUL) is written where it is.
// Names are found by ResolveDosName (dos_names.cpp): drive letters, "\"
// and case-insensitive lookup are the system's; devices, refused names and
// the 8.3 cut are palvorn's, as on Linux. Their bytes are code page 437,
// converted to UTF-16 for the wide calls, never cut to 79 or 255
// characters. As the output, CON is standard output (platform/common/
// output_place.h).
// Its divisions, in order: the identities of the files this run has opened
// for reading; opening, reading, writing, seeking, closing; region locks;
// the output list, replaced only when complete; the release of the locks
// at an early end.
#include "platform/dos_files.h"

#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/common/exit_hooks.h"
#include "platform/common/fresh_lock.h"
#include "platform/common/input_files.h"
#include "platform/common/output_place.h"
#include "platform/common/replacement.h"
#include "platform/hidden_names.h"
#include "platform/win32/console_device.h"
#include "platform/win32/dos_names.h"
#include "platform/win32/win32_support.h"
#include "platform/win32/wine_modes.h"

// DOS handles are small numbers; Win32 handles are pointers. Each open
// file takes a slot, and its DOS handle is the slot's index plus five, so
// that 0-4 (the DOS standard devices) and 0xFFFF (no file) never occur.
constexpr DosHandle FirstHandle = 5;

struct FileSlot {
  HANDLE Handle = INVALID_HANDLE_VALUE;
  bool Writable = false;
  bool ConsoleWindow = false;  // CON's handle on a console window: drawn, not written
};
static std::vector<FileSlot> FileSlots;  // owned here, indexed by handle - FirstHandle

static FileSlot* FileOf(DosHandle handle) {
  if (handle < FirstHandle || handle - FirstHandle >= static_cast<int>(FileSlots.size())) {
    return nullptr;
  }
  FileSlot* file = &FileSlots[handle - FirstHandle];
  return file->Handle == INVALID_HANDLE_VALUE ? nullptr : file;
}

[[nodiscard]] static DosError AddOpenFile(HANDLE h, bool writable, DosHandle* handle) {
  auto free = std::find_if(FileSlots.begin(), FileSlots.end(),
                           [](const FileSlot& f) { return f.Handle == INVALID_HANDLE_VALUE; });
  if (free == FileSlots.end()) {
    if (FileSlots.size() >= 0xFFFE - FirstHandle) {
      CloseHandle(h);
      return DosTooManyOpenFiles;
    }
    free = FileSlots.insert(FileSlots.end(), FileSlot{});
  }
  *free = {h, writable, false};
  *handle = static_cast<DosHandle>(FirstHandle + (free - FileSlots.begin()));
  return 0;
}

[[nodiscard]] static DosError LastError(Win32Site site) {
  return DosErrorFromWin32(GetLastError(), site);
}

// ---- Files this run has opened for reading --------------------------------

// Windows knows a file by its volume's serial number and its file index
// (platform/common/input_files.h).
static FileIdentity IdentityIn(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

static bool IdentityOf(HANDLE h, FileIdentity* id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  *id = IdentityIn(info);
  return true;
}

static void NoteInput(HANDLE h) {
  FileIdentity id;
  if (IdentityOf(h, &id)) NoteInputFile(id);
}

// ---- Opening, reading, writing, seeking, closing ---------------------------

// The deny mode of the open-mode byte as the share mode of CreateFileW;
// false for the sharing codes DOS does not define.
static bool ShareModeFor(uint8_t mode, DWORD* share) {
  switch (mode & 0x70) {
    case 0x00: *share = FILE_SHARE_READ | FILE_SHARE_WRITE; return true;
    case 0x10: *share = 0; return true;
    case 0x20: *share = FILE_SHARE_READ; return true;
    case 0x30: *share = FILE_SHARE_WRITE; return true;
    case 0x40: *share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE; return true;
    default: return false;
  }
}

DosError DosOpen(std::string_view name, uint8_t mode, DosHandle* handle) {
  static const DWORD Access[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
  uint8_t access = mode & 7;
  DWORD share = 0;
  if (access > 2 || !ShareModeFor(mode, &share)) return DosInvalidAccess;
  Win32Name found = ResolveDosName(name);
  if (found.Kind != HostNameKind::File) return DosFileNotFound;  // a device is never a list
  HANDLE h = CreateFileW(found.Path.c_str(), Access[access], share, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError(Win32Site::Open);
  if (GetFileType(h) != FILE_TYPE_DISK) {  // a device or a pipe is not a file
    CloseHandle(h);
    return DosAccessDenied;
  }
  NoteInput(h);
  return AddOpenFile(h, access != 0, handle);
}

DosError DosGetAttributes(std::string_view name, uint16_t* attributes) {
  Win32Name named = ResolveDosName(name);
  if (named.Kind != HostNameKind::File) return DosFileNotFound;
  DWORD found = GetFileAttributesW(named.Path.c_str());
  if (found == INVALID_FILE_ATTRIBUTES) return LastError(Win32Site::Other);
  uint16_t dos = static_cast<uint16_t>(found & 0x27);  // read-only, hidden, system, archive
  if (found & FILE_ATTRIBUTE_DIRECTORY) dos |= DosAttributeDirectory;
  if (found & FILE_ATTRIBUTE_DEVICE) dos |= DosAttributeDevice;
  *attributes = dos;
  return 0;
}

// CON as the output: a handle of its own on standard output.
static bool ListOnStandardOutput = false;  // CON was opened as the list; owned here

bool DosListIsStandardOutput() { return ListOnStandardOutput; }

[[nodiscard]] static DosError OpenConsoleDevice(DosHandle* handle) {
  HANDLE h = INVALID_HANDLE_VALUE;
  if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(),
                       &h, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return LastError(Win32Site::Open);
  }
  if (DosError e = AddOpenFile(h, true, handle)) return e;
  FileSlots[*handle - FirstHandle].ConsoleWindow = IsConsoleWindow(h);
  ListOnStandardOutput = true;
  return 0;
}

// The output's own place (platform/common/output_place.h) as a path: NUL
// the null device, CON standard output (an empty path); a device not here
// and a name that leads nowhere are not found.
[[nodiscard]] static DosError OutputPath(const Win32Name& found, std::wstring* path) {
  switch (OutputPlaceOf(found.Kind)) {
    case OutputPlace::File: *path = found.Path; return 0;
    case OutputPlace::NullDevice: *path = L"NUL"; return 0;
    case OutputPlace::StandardOutput: path->clear(); return 0;
    default: return DosFileNotFound;
  }
}

DosError DosRead(DosHandle handle, void* buffer, uint16_t count, uint16_t* got) {
  FileSlot* file = FileOf(handle);
  if (file == nullptr) return DosInvalidHandle;
  DWORD read = 0;
  if (!ReadFile(file->Handle, buffer, count, &read, nullptr)) return LastError(Win32Site::Read);
  *got = static_cast<uint16_t>(read);
  return 0;
}

// Windows keeps no read-ahead of ours: a window is one ReadFile into a
// buffer of this layer's, which the next window read overwrites.
constexpr DWORD WindowSize = 128 * 1024;
static uint8_t WindowBytes[WindowSize];  // owned here

DosError DosReadWindow(DosHandle handle, uint32_t most, const uint8_t** bytes, uint32_t* got) {
  FileSlot* file = FileOf(handle);
  if (file == nullptr) return DosInvalidHandle;
  DWORD read = 0;
  if (!ReadFile(file->Handle, WindowBytes, std::min<DWORD>(most, WindowSize), &read, nullptr)) {
    return LastError(Win32Site::Read);
  }
  *bytes = WindowBytes;
  *got = read;
  return 0;
}

DosError DosWrite(DosHandle handle, const void* buffer, uint32_t count) {
  FileSlot* file = FileOf(handle);
  if (file == nullptr) return DosInvalidHandle;
  if (file->ConsoleWindow) return WriteConsoleWindow(file->Handle, buffer, count);
  if (count == 0) {
    if (GetFileType(file->Handle) != FILE_TYPE_DISK) return 0;  // a device has no length
    return SetEndOfFile(file->Handle) ? 0 : LastError(Win32Site::Write);
  }
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  DWORD done = 0;
  while (done < count) {
    DWORD written = 0;
    if (!WriteFile(file->Handle, bytes + done, count - done, &written, nullptr)) {
      return LastError(Win32Site::Write);
    }
    if (written == 0) return DosDiskFull;
    done += written;
  }
  return 0;
}

static int64_t Ticks(FILETIME t) {  // 100 ns since 1601
  return static_cast<int64_t>((uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime);
}

// The file index and volume, the size and the last write time of the
// handle's file, and its change time (attributes and names too), which
// Windows and Wine keep beside the write time.
DosError DosStampFile(DosHandle handle, DosFileStamp* stamp) {
  FileSlot* file = FileOf(handle);
  if (file == nullptr) return DosInvalidHandle;
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandle(file->Handle, &info) ||
      !GetFileInformationByHandleEx(file->Handle, FileBasicInfo, &basic, sizeof basic)) {
    return LastError(Win32Site::Other);
  }
  *stamp = {info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
            (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow, Ticks(info.ftLastWriteTime),
            basic.ChangeTime.QuadPart};
  return 0;
}

int64_t DosMsSinceChange(const DosFileStamp& stamp) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return (Ticks(now) - stamp.Changed) / 10000;
}

DosError DosSeek(DosHandle handle, int32_t offset, SeekFrom from, uint32_t* position) {
  FileSlot* file = FileOf(handle);
  if (file == nullptr) return DosInvalidHandle;
  LARGE_INTEGER distance, reached;
  distance.QuadPart = offset;
  if (!SetFilePointerEx(file->Handle, distance, &reached,
                        from == SeekFrom::Start ? FILE_BEGIN : FILE_END)) {
    return LastError(Win32Site::Other);
  }
  *position = static_cast<uint32_t>(reached.QuadPart);
  return 0;
}

// ---- Region locks -------------------------------------------------------------

struct HeldLock {
  DosHandle Handle;
  uint32_t Offset, Length;
};
static std::vector<HeldLock> HeldLocks;  // owned here; released on every way out

bool DosSharingInstalled() { return true; }

static OVERLAPPED At(uint32_t offset) {
  OVERLAPPED where{};
  where.Offset = offset;
  return where;
}

static bool Unlock(HANDLE h, uint32_t offset, uint32_t length) {
  OVERLAPPED where = At(offset);
  return UnlockFileEx(h, 0, length, 0, &where) != 0;
}

DosError DosLock(DosHandle handle, uint32_t offset, uint32_t length) {
  FileSlot* file = FileOf(handle);
  if (file == nullptr) return DosInvalidHandle;
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (file->Writable ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  OVERLAPPED where = At(offset);
  if (!LockFileEx(file->Handle, flags, 0, length, 0, &where)) {
    DWORD code = GetLastError();
    return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING
               ? DosLockViolation
               : DosErrorFromWin32(code, Win32Site::Other);
  }
  HeldLocks.push_back({handle, offset, length});
  return 0;
}

DosError DosUnlock(DosHandle handle, uint32_t offset, uint32_t length) {
  FileSlot* file = FileOf(handle);
  if (file == nullptr) return DosInvalidHandle;
  auto held = std::find_if(HeldLocks.begin(), HeldLocks.end(), [&](const HeldLock& l) {
    return l.Handle == handle && l.Offset == offset && l.Length == length;
  });
  if (held == HeldLocks.end()) return DosLockViolation;  // DOS refuses a region never locked
  HeldLocks.erase(held);
  return Unlock(file->Handle, offset, length) ? 0 : LastError(Win32Site::Other);
}

// ---- The output list, replaced only when complete ------------------------------

static struct {
  bool Pending = false;
  DosHandle Handle = 0;  // the fresh file's handle while it is open, else 0
  HANDLE Kept = INVALID_HANDLE_VALUE;  // a second handle on it, open until the rename
  std::wstring Fresh;    // the file being written, beside the target
  std::wstring Target;   // what it replaces once complete
  DWORD Attributes = 0;  // the old list's hidden, system and archive bits; 0 for a new one
} Replacement;  // owned here

// A file marked for deletion goes when its last handle closes, also when
// the process is killed: the fresh list carries the mark until it is
// complete, so no way out of the run before that, however abrupt, leaves
// it behind. Between its close and the move only the clean-up removes it.
static bool MarkForDeletion(HANDLE h, bool marked) {
  FILE_DISPOSITION_INFO disposition = {static_cast<BOOLEAN>(marked)};
  return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

DosError DosClose(DosHandle handle) {
  FileSlot* file = FileOf(handle);
  if (file == nullptr) return DosInvalidHandle;
  std::erase_if(HeldLocks, [handle](const HeldLock& l) { return l.Handle == handle; });
  // Closed whole, the fresh list loses its mark: it waits for the commit.
  if (Replacement.Pending && Replacement.Handle == handle) {
    (void)MarkForDeletion(file->Handle, false);
    Replacement.Handle = 0;
  }
  DosError e = CloseHandle(file->Handle) ? 0 : LastError(Win32Site::Other);
  file->Handle = INVALID_HANDLE_VALUE;
  return e;
}

// Where the fresh list's hidden names .NAME.<pid>.<attempt> begin, in the
// target's directory; the length of the directory part in *dirLength.
static std::wstring HiddenPrefix(const std::wstring& target, size_t* dirLength) {
  size_t slash = target.find_last_of(L"\\/");
  *dirLength = slash == std::wstring::npos ? 0 : slash + 1;
  std::wstring prefix = target.substr(0, *dirLength);
  return prefix.append(1, L'.').append(target, *dirLength).append(1, L'.');
}

// The process number in one of target's hidden names (".NAME." is its
// prefix, in any case, as Windows matches names), or 0 for any other name.
static DWORD HiddenNameProcess(std::wstring_view name, std::wstring_view prefix) {
  if (name.size() < prefix.size() ||
      CompareStringOrdinal(name.data(), static_cast<int>(prefix.size()), prefix.data(),
                           static_cast<int>(prefix.size()), TRUE) != CSTR_EQUAL) {
    return 0;
  }
  return HiddenNameTailProcess(name.substr(prefix.size()));
}

// The step of the abandoned list's rule (platform/common/fresh_lock.h):
// process pid has ended when no process has that number, or the one that
// has it has ended. The number means nothing for the Linux build beside
// this one, or on another machine.
bool HiddenListProcessGone(uint32_t pid) {
  if (pid == GetCurrentProcessId()) return true;
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

// A run holds an exclusive lock on the first byte of its fresh list from
// its creation until the rename. Wine turns the lock into a Unix lock,
// which the Linux build's own probe meets (and Wine's probe meets the
// Linux build's lock), where process numbers of the two mean nothing to
// each other.
static FreshLock LockFresh(HANDLE h, bool exclusive) {
  OVERLAPPED where = At(0);
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (LockFileEx(h, flags, 0, 1, 0, &where)) return FreshLock::Taken;
  DWORD code = GetLastError();
  return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? FreshLock::Held
                                                                  : FreshLock::Unknown;
}

// True when no live run holds the hidden list name (of process pid)
// (HiddenListAbandoned). One that cannot be opened is left alone: a live
// run's, held without sharing, or one on its way out.
static bool Abandoned(const std::wstring& name, DWORD pid) {
  HANDLE h = CreateFileW(name.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FreshLock probe = LockFresh(h, false);
  if (probe == FreshLock::Taken) (void)Unlock(h, 0, 1);
  CloseHandle(h);
  return HiddenListAbandoned(probe, pid);
}

// A process ended without its clean-up (killed, a crash) between the fresh
// list's close, which takes its mark away, and the move leaves the list
// under its hidden name. The next run for the same target removes every
// such file that no run holds.
static void RemoveLeftovers(const std::wstring& target) {
  size_t dirLength = 0;
  std::wstring prefix = HiddenPrefix(target, &dirLength);
  std::wstring dir = target.substr(0, dirLength);
  std::wstring_view namePrefix = std::wstring_view(prefix).substr(dirLength);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((prefix + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::pair<std::wstring, DWORD>> hidden;
  do {
    DWORD pid = HiddenNameProcess(found.cFileName, namePrefix);
    bool file = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (file && pid != 0) hidden.emplace_back(dir + found.cFileName, pid);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  for (const auto& [name, pid] : hidden) {
    if (Abandoned(name, pid)) DeleteFileW(name.c_str());
  }
}

// The old list's access control list goes to the fresh one, inherited
// entries as the directory gives them, as far as the system lets this
// process set it; the owner is the runner's. Under Wine, which has no
// access lists, the old list's Unix mode instead, never more.
static void TakeOverAccessList(const std::wstring& old, HANDLE fresh) {
  if (RunsUnderWine()) {
    KeepUnixModeUnderWine(old, fresh);
    return;
  }
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(old.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS) {
    return;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  bool protect =
      GetSecurityDescriptorControl(sd, &control, &revision) && (control & SE_DACL_PROTECTED) != 0;
  SECURITY_INFORMATION what =
      DACL_SECURITY_INFORMATION |
      (protect ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
  (void)SetSecurityInfo(fresh, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
  LocalFree(sd);
}

// The fresh file under its attempt-th hidden name, locked; the second
// handle that keeps the lock in *kept. A name whose lock another run took
// in the instant before this one's is given up to it, for the next.
[[nodiscard]] static DosError OpenFresh(const std::wstring& fresh, HANDLE* h, HANDLE* kept) {
  // Under Wine the owner is set too (wine_modes.cpp), which asks for WRITE_OWNER.
  DWORD access = GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC |
                 (RunsUnderWine() ? WRITE_OWNER : 0);
  *h = CreateFileW(fresh.c_str(), access, FILE_SHARE_READ, nullptr, CREATE_NEW,
                   FILE_ATTRIBUTE_NORMAL, nullptr);
  if (*h == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_FILE_EXISTS ? DosFileExists : LastError(Win32Site::Open);
  }
  (void)MarkForDeletion(*h, true);
  if (!DuplicateHandle(GetCurrentProcess(), *h, GetCurrentProcess(), kept, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    DosError e = LastError(Win32Site::Open);
    CloseHandle(*h);
    return e;
  }
  if (LockFresh(*kept, true) != FreshLock::Held) return 0;
  CloseHandle(*kept);
  CloseHandle(*h);
  return DosFileExists;
}

// old: the list being replaced, or empty for a new one.
[[nodiscard]] static DosError CreateFresh(const std::wstring& target, const std::wstring& old,
                                          DWORD attributes, DosHandle* handle) {
  RemoveLeftovers(target);
  size_t dirLength = 0;
  std::wstring stem = HiddenPrefix(target, &dirLength);
  stem.append(std::to_wstring(GetCurrentProcessId())).append(1, L'.');
  for (int attempt = 0; attempt < HiddenNameAttempts; ++attempt) {
    std::wstring fresh = stem + std::to_wstring(attempt);
    HANDLE h = INVALID_HANDLE_VALUE, kept = INVALID_HANDLE_VALUE;
    DosError e = OpenFresh(fresh, &h, &kept);
    if (e == DosFileExists) continue;
    if (e != 0) return e;
    if (!old.empty()) TakeOverAccessList(old, h);
    if (DosError added = AddOpenFile(h, true, handle)) {  // closed, and so removed
      CloseHandle(kept);
      return added;
    }
    Replacement = {true, *handle, kept, fresh, target, attributes};
    return 0;
  }
  return DosAccessDenied;
}

// Opens a name to ask what it is, without reading or writing it: no deny
// mode of another process stands in the way.
static HANDLE Probe(const std::wstring& name) {
  return CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// A device (NUL, a pipe) is written where it is.
[[nodiscard]] static DosError OpenDeviceForWriting(const std::wstring& name, DosHandle* handle) {
  HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError(Win32Site::Open);
  return AddOpenFile(h, true, handle);
}

constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// An existing disk file may be replaced unless it is a directory, carries
// the read-only attribute or is one of this run's inputs. *attributes are
// those of its own that the new list keeps.
[[nodiscard]] static DosError CheckReplaceable(HANDLE probe, DWORD* attributes) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(probe, &info)) return LastError(Win32Site::Open);
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
    return DosAccessDenied;
  }
  *attributes = info.dwFileAttributes & KeptAttributes;
  return IsInputFile(IdentityIn(info)) ? DosAccessDenied : 0;
}

DosError DosCreateReplacing(std::string_view name, DosHandle* handle) {
  std::wstring wide;
  if (DosError e = OutputPath(ResolveDosName(name), &wide)) return e;
  if (wide.empty()) return OpenConsoleDevice(handle);  // written directly, nothing to replace
  HANDLE probe = Probe(wide);
  if (probe == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND) return DosErrorFromWin32(code, Win32Site::Open);
    return CreateFresh(FullPath(wide), std::wstring(), 0, handle);
  }
  bool device = GetFileType(probe) != FILE_TYPE_DISK;
  DWORD attributes = 0;
  DosError e = device ? 0 : CheckReplaceable(probe, &attributes);
  CloseHandle(probe);
  if (e != 0) return e;
  if (device) return OpenDeviceForWriting(wide, handle);
  std::wstring target = FullPath(wide);
  return CreateFresh(target, target, attributes, handle);
}

static bool TargetIsInput(const std::wstring& target) {
  HANDLE probe = Probe(target);
  if (probe == INVALID_HANDLE_VALUE) return false;
  FileIdentity id;
  bool input = IdentityOf(probe, &id) && IsInputFile(id);
  CloseHandle(probe);
  return input;
}

// Closes the fresh file's handles, and deletes it by name where it was
// closed or the system could not keep the mark.
static void DropFresh() {
  if (FileSlot* file = FileOf(Replacement.Handle)) {
    CloseHandle(file->Handle);
    file->Handle = INVALID_HANDLE_VALUE;
  }
  CloseHandle(Replacement.Kept);
  DeleteFileW(Replacement.Fresh.c_str());
  Replacement.Pending = false;
}

// The system's own form of a full path, which a rename through a handle
// takes: \??\C:\LISTS\MASTER.LST, or \??\UNC\SERVER\SHARE\MASTER.LST.
static std::wstring NtPathOf(const std::wstring& full) {
  if (full.starts_with(L"\\\\?\\")) return L"\\??\\" + full.substr(4);
  if (full.starts_with(L"\\\\")) return L"\\??\\UNC\\" + full.substr(2);
  return L"\\??\\" + full;
}

// The fresh file takes the target's name through the handle that keeps its
// lock, so that no other run may take it for a leftover until it is in
// place.
static bool RenameFresh() {
  std::wstring name = NtPathOf(Replacement.Target);
  std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::copy(name.begin(), name.end(), info->FileName);
  return SetFileInformationByHandle(Replacement.Kept, FileRenameInfo, info,
                                    static_cast<DWORD>(buffer.size())) != 0;
}

// The steps of the commit (platform/common/replacement.cpp): the fresh
// list reaches the disk before it takes the old one's place.
bool ReplacementPending() { return Replacement.Pending; }

DosError ReplacementFlush() {
  return FlushFileBuffers(Replacement.Kept) ? 0 : LastError(Win32Site::Write);
}

DosError ReplacementPutInPlace() {
  if (TargetIsInput(Replacement.Target)) return DosAccessDenied;
  // The new list takes the old one's hidden, system and archive bits, as
  // the Linux build keeps a replaced list's mode; a hidden or system target
  // is replaced by a file that is so too.
  if (Replacement.Attributes != 0) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = Replacement.Attributes;
    (void)SetFileInformationByHandle(Replacement.Kept, FileBasicInfo, &basic, sizeof basic);
  }
  return RenameFresh() ? 0 : DosAccessDenied;
}

void ReplacementDrop() { DropFresh(); }

void ReplacementKeep() {
  CloseHandle(Replacement.Kept);
  Replacement.Pending = false;
}

// The step of an early end (platform/common/exit_hooks.cpp). The system
// drops a process's locks when it ends; they are given back here first, so
// that the host has its files before the console is tried.
void DosReleaseHeldLocks() {
  for (const HeldLock& held : HeldLocks) {
    if (FileSlot* file = FileOf(held.Handle)) (void)Unlock(file->Handle, held.Offset, held.Length);
  }
  HeldLocks.clear();
}
