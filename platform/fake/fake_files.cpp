// The file services on files held in memory (Fake.Files), with scripted
// failures and a log of every call. Names are taken as given; positions,
// reads, writes and the zero-byte cut behave as the DOS services do.
#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/dos_files.h"
#include "platform/fake/fake_platform.h"

FakePlatform Fake;

// The next scripted result of a call kind; 0 when none is left.
static DosError Scripted(std::deque<DosError>& results) {
  if (results.empty()) return 0;
  DosError e = results.front();
  results.pop_front();
  return e;
}

static FakeOpenFile* Handle(DosHandle handle) {
  auto it = Fake.Open.find(handle);
  return it == Fake.Open.end() ? nullptr : &it->second;
}

static DosHandle NewHandle(const std::string& name, bool writable) {
  DosHandle handle = Fake.NextHandle++;
  Fake.Open[handle] = {name, 0, writable};
  return handle;
}

bool DosNameNotice(NameNotice*) { return false; }  // the fake's names have no drives
void DosQuietNames(bool) {}

DosError DosOpen(std::string_view name, uint8_t mode, DosHandle* handle) {
  Fake.OpenModes.push_back(mode);
  if (DosError e = Scripted(Fake.OpenResults)) return e;
  if ((mode & 7) > 2) return DosInvalidAccess;
  if (!Fake.Files.contains(std::string(name))) return DosFileNotFound;
  *handle = NewHandle(std::string(name), (mode & 7) != 0);
  return 0;
}

DosError DosGetAttributes(std::string_view name, uint16_t* attributes) {
  if (!Fake.Files.contains(std::string(name))) return DosFileNotFound;
  *attributes = 0;
  return 0;
}

static DosError NewFakeFile(std::string_view name, DosHandle* handle) {
  ++Fake.Creates;
  Fake.Files[std::string(name)].clear();
  *handle = NewHandle(std::string(name), true);
  return 0;
}

// Up to count bytes from the position; a window read and a plain one
// alike, logged as reads.
static DosError ReadAt(DosHandle handle, void* buffer, uint32_t count, uint32_t* got) {
  if (DosError e = Scripted(Fake.ReadResults)) return e;
  FakeOpenFile* f = Handle(handle);
  if (f == nullptr) return DosInvalidHandle;
  const std::string& bytes = Fake.Files[f->Name];
  size_t left = f->Position < bytes.size() ? bytes.size() - f->Position : 0;
  *got = static_cast<uint32_t>(std::min<size_t>(count, left));
  std::memcpy(buffer, bytes.data() + std::min<size_t>(f->Position, bytes.size()), *got);
  Fake.Reads.push_back({handle, f->Position, count, *got});
  f->Position += *got;
  return 0;
}

DosError DosRead(DosHandle handle, void* buffer, uint16_t count, uint16_t* got) {
  uint32_t n = 0;
  DosError e = ReadAt(handle, buffer, count, &n);
  if (e == 0) *got = static_cast<uint16_t>(n);
  return e;
}

static uint8_t WindowBytes[128 * 1024];  // a window's bytes, as a read-ahead would hold them

DosError DosReadWindow(DosHandle handle, uint32_t most, const uint8_t** bytes, uint32_t* got) {
  *bytes = WindowBytes;
  return ReadAt(handle, WindowBytes, std::min<uint32_t>(most, sizeof WindowBytes), got);
}

DosError DosWrite(DosHandle handle, const void* buffer, uint32_t count) {
  if (DosError e = Scripted(Fake.WriteResults)) return e;
  FakeOpenFile* f = Handle(handle);
  if (f == nullptr) return DosInvalidHandle;
  if (!f->Writable) return DosAccessDenied;
  Fake.Writes.push_back({handle, f->Position, count, count});
  std::string& bytes = Fake.Files[f->Name];
  if (count == 0) {
    bytes.resize(f->Position);  // DOS cuts or extends the file to the position
    return 0;
  }
  if (bytes.size() < f->Position + count) bytes.resize(f->Position + count);
  std::memcpy(bytes.data() + f->Position, buffer, count);
  f->Position += count;
  return 0;
}

DosError DosSeek(DosHandle handle, int32_t offset, SeekFrom from, uint32_t* position) {
  ++Fake.Seeks;
  FakeOpenFile* f = Handle(handle);
  if (f == nullptr) return DosInvalidHandle;
  int64_t base = from == SeekFrom::End ? static_cast<int64_t>(Fake.Files[f->Name].size()) : 0;
  int64_t target = base + offset;
  if (target < 0) return DosNegativeSeek;
  f->Position = static_cast<uint32_t>(target);
  *position = f->Position;
  return 0;
}

// The fake's files have no times: a stamp is the file's size and a hash
// of its bytes, and its last change lies long ago.
DosError DosStampFile(DosHandle handle, DosFileStamp* stamp) {
  FakeOpenFile* f = Handle(handle);
  if (f == nullptr) return DosInvalidHandle;
  const std::string& bytes = Fake.Files[f->Name];
  *stamp = {0, std::hash<std::string>{}(f->Name), bytes.size(),
            static_cast<int64_t>(std::hash<std::string>{}(bytes)), 0};
  return 0;
}

int64_t DosMsSinceChange(const DosFileStamp&) { return INT32_MAX; }

DosError DosClose(DosHandle handle) {
  ++Fake.Closes;
  return Fake.Open.erase(handle) == 1 ? 0 : DosInvalidHandle;
}

bool DosSharingInstalled() {
  ++Fake.SharingQueries;
  return Fake.SharingInstalled;
}

DosError DosLock(DosHandle handle, uint32_t offset, uint32_t length) {
  Fake.Locks.push_back({handle, offset, length});
  if (DosError e = Scripted(Fake.LockResults)) return e;
  return Handle(handle) == nullptr ? DosInvalidHandle : 0;
}

DosError DosUnlock(DosHandle handle, uint32_t offset, uint32_t length) {
  Fake.Unlocks.push_back({handle, offset, length});
  return Handle(handle) == nullptr ? DosInvalidHandle : 0;
}

// The fresh file is an in-memory file of its own, moved over the target
// by the commit.
static std::string FreshName(const std::string& target) { return "." + target + ".new"; }

DosError DosCreateReplacing(std::string_view name, DosHandle* handle) {
  Fake.ReplacingTarget = std::string(name);
  return NewFakeFile(FreshName(Fake.ReplacingTarget), handle);
}

bool DosListIsStandardOutput() { return false; }  // the fake has no CON

DosError DosCommitReplacement() {
  if (Fake.ReplacingTarget.empty()) return 0;
  auto fresh = Fake.Files.extract(FreshName(Fake.ReplacingTarget));
  if (!fresh.empty()) Fake.Files[Fake.ReplacingTarget] = std::move(fresh.mapped());
  Fake.ReplacingTarget.clear();
  return 0;
}
