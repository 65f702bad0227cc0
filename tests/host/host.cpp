// A host for the tests: a Win32 program, run under Wine or on Windows,
// that holds a host's files the way a bulletin-board host does (an open
// with a deny mode, a region lock, a locked rewrite) while palvorn runs.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

// The whole list, as a host locks it before it rewrites or appends.
constexpr DWORD WholeList = 999999999;

// FAREA.DAT: one 1280-byte record per area, the name at 6 (41 bytes), the
// list's path at 209 (162 bytes).
constexpr DWORD RecordSize = 1280;
constexpr DWORD NameOffset = 6;
constexpr DWORD NameWidth = 41;
constexpr DWORD PathOffset = 209;
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

static void Say(const char* format, unsigned long value = 0) {
  std::printf(format, value);
  std::fflush(stdout);
}

static void SleepSeconds(const wchar_t* seconds) {
  Sleep(static_cast<DWORD>(std::wcstod(seconds, nullptr) * 1000.0));
}

// A deny mode names what others may not do; the share mode names what
// they may.
static bool ShareModeFor(const wchar_t* deny, DWORD* share) {
  if (!std::wcscmp(deny, L"none")) *share = ShareAll;
  else if (!std::wcscmp(deny, L"read")) *share = FILE_SHARE_WRITE;
  else if (!std::wcscmp(deny, L"write")) *share = FILE_SHARE_READ;
  else if (!std::wcscmp(deny, L"all")) *share = 0;
  else return false;
  return true;
}

static HANDLE OpenShared(const wchar_t* path, DWORD share) {
  return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

static bool LockRegion(HANDLE file, DWORD offset, DWORD length) {
  OVERLAPPED at{};
  at.Offset = offset;
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, length, 0, &at);
}

static void UnlockRegion(HANDLE file, DWORD offset, DWORD length) {
  OVERLAPPED at{};
  at.Offset = offset;
  UnlockFileEx(file, 0, length, 0, &at);
}

static bool WriteAt(HANDLE file, DWORD offset, const std::string& bytes) {
  DWORD wrote = 0;
  SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN);
  return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr) &&
         wrote == bytes.size();
}

// Writes text at offset 0 and ends the file there.
static bool WriteWhole(HANDLE file, const std::string& text) {
  return WriteAt(file, 0, text) && SetEndOfFile(file);
}

// A name field: the name and zero bytes to the field's width.
static std::string NameField(const std::string& name) {
  std::string field = name.substr(0, NameWidth - 1);
  field.resize(NameWidth, '\0');
  return field;
}

static std::string Narrow(const wchar_t* text) {
  std::string bytes;
  for (; *text; ++text) bytes += static_cast<char>(*text);
  return bytes;
}

// hold <path> <none|read|write|all> <seconds>
static int Hold(wchar_t** args) {
  DWORD share = 0;
  if (!ShareModeFor(args[1], &share)) return 64;
  HANDLE file = OpenShared(args[0], share);
  if (file == INVALID_HANDLE_VALUE) return Say("error %lu\n", GetLastError()), 2;
  Say("held\n");
  SleepSeconds(args[2]);
  CloseHandle(file);
  return 0;
}

// lock <path> <offset> <length> <seconds>
static int Lock(wchar_t** args) {
  HANDLE file = OpenShared(args[0], ShareAll);
  if (file == INVALID_HANDLE_VALUE) return Say("error %lu\n", GetLastError()), 2;
  const DWORD offset = std::wcstoul(args[1], nullptr, 10);
  const DWORD length = std::wcstoul(args[2], nullptr, 10);
  if (!LockRegion(file, offset, length)) return Say("lock error %lu\n", GetLastError()), 3;
  Say("locked\n");
  SleepSeconds(args[3]);
  UnlockRegion(file, offset, length);
  CloseHandle(file);
  return 0;
}

// Rewrites a list with text, under the whole list's lock (as a host does)
// or without one.
static int Rewrite(const wchar_t* path, const wchar_t* text, bool locked) {
  HANDLE file = OpenShared(path, ShareAll);
  if (file == INVALID_HANDLE_VALUE) return Say("error %lu\n", GetLastError()), 2;
  if (locked && !LockRegion(file, 0, WholeList)) return Say("lock error %lu\n", GetLastError()), 4;
  const bool wrote = WriteWhole(file, Narrow(text));
  const DWORD error = GetLastError();
  if (locked) UnlockRegion(file, 0, WholeList);
  CloseHandle(file);
  if (!wrote) return Say("write error %lu\n", error), 4;
  Say("written\n");
  return 0;
}

// write <path> <text>: a host's rewrite of a list, under its lock.
static int Write(wchar_t** args) { return Rewrite(args[0], args[1], true); }

// poke <path> <text>: a write that takes no lock, to show a region lock
// refusing it.
static int Poke(wchar_t** args) { return Rewrite(args[0], args[1], false); }

// rename <FAREA.DAT> <area> <name> <seconds>: a host's change of one
// record: locks the area's record, holds it, writes the new name while it
// still holds it, then unlocks. A reader that waited sees the new name.
static int Rename(wchar_t** args) {
  HANDLE file = OpenShared(args[0], ShareAll);
  if (file == INVALID_HANDLE_VALUE) return Say("error %lu\n", GetLastError()), 2;
  const DWORD offset = (std::wcstoul(args[1], nullptr, 10) - 1) * RecordSize;
  if (!LockRegion(file, offset, RecordSize)) return Say("lock error %lu\n", GetLastError()), 3;
  Say("locked\n");
  SleepSeconds(args[3]);
  const bool wrote = WriteAt(file, offset + NameOffset, NameField(Narrow(args[2])));
  const DWORD error = GetLastError();
  UnlockRegion(file, offset, RecordSize);
  CloseHandle(file);
  if (!wrote) return Say("write error %lu\n", error), 4;
  Say("renamed\n");
  return 0;
}

// ---- run: a host at work, for the soak -------------------------------------
//
// The host keeps FAREA.DAT and the lists AREA1.BBS ... open deny-none and
// changes them without pause, an area picked at random each time (so that
// it meets a reader at any point of its round). An area's changes go in
// turn: a rewrite of the list (a new series of entries), an append to it,
// a new name in the record, another append. Each change takes the lock a
// host takes (the whole list, or the record's 1280 bytes) and writes in
// several pieces with pauses between them, so only the lock keeps a reader
// from seeing a change half done. Every version describes itself:
//   entry i of series s:  "S<s>L<i>.ZIP <1000+i> area <a> series <s> line <i>"
//   the last line:        " version <v> of area <a>: <n> entries of series <s>"
//   the record's name:    "v<r> area <a> v<r>"  (r: the record's version)
// so a reader can tell one whole version from a mix of two.

struct WorkingArea {
  uint32_t Number;
  HANDLE List;
  uint32_t Series;       // rewrites of the list so far
  uint32_t Entries;      // entry lines of its present version
  uint32_t Version;      // changes of the list so far
  uint32_t RecordVersion;
  DWORD TrailerAt;       // where the list's last line starts
  uint32_t Changes;      // changes of the area so far, of either kind
};

struct Work {
  std::wstring Directory;
  HANDLE Records;
  uint32_t Pieces;
  DWORD PauseMs;
  uint64_t Versions;  // versions written, lists and records
  uint64_t Waits;     // times a lock was refused (a reader held it)
};

template <typename... Numbers>
static std::string Format(const char* format, Numbers... numbers) {
  char line[160];
  std::snprintf(line, sizeof line, format, numbers...);
  return line;
}

static std::string EntryLine(const WorkingArea& area, uint32_t line) {
  return Format("S%06uL%03u.ZIP %u area %u series %u line %u\r\n", area.Series, line,
                1000 + line, area.Number, area.Series, line);
}

static std::string TrailerLine(const WorkingArea& area) {
  return Format(" version %u of area %u: %u entries of series %u\r\n", area.Version,
                area.Number, area.Entries, area.Series);
}

// Writes bytes at offset in the work's number of pieces, pausing between.
static bool WriteInPieces(const Work& work, HANDLE file, DWORD offset, const std::string& bytes) {
  const size_t size = bytes.size(), pieces = work.Pieces;
  for (size_t k = 0; k < pieces; ++k) {
    const size_t from = size * k / pieces, to = size * (k + 1) / pieces;
    if (k > 0) Sleep(work.PauseMs);
    if (!WriteAt(file, offset + static_cast<DWORD>(from), bytes.substr(from, to - from)))
      return false;
  }
  return true;
}

// Takes the lock as a host does: tries again until the reader lets go.
static void LockWaiting(Work& work, HANDLE file, DWORD offset, DWORD length) {
  while (!LockRegion(file, offset, length)) {
    ++work.Waits;
    Sleep(1);
  }
}

// A new series: the list rewritten from its first byte, a little shorter
// or longer than before, cut where it now ends.
static bool RewriteList(Work& work, WorkingArea& area) {
  ++area.Series;
  ++area.Version;
  area.Entries = 10 + 8 * (area.Series % 5);
  std::string text;
  for (uint32_t line = 1; line <= area.Entries; ++line) text += EntryLine(area, line);
  area.TrailerAt = static_cast<DWORD>(text.size());
  text += TrailerLine(area);
  LockWaiting(work, area.List, 0, WholeList);
  const bool wrote = WriteInPieces(work, area.List, 0, text) && SetEndOfFile(area.List);
  UnlockRegion(area.List, 0, WholeList);
  return wrote;
}

// Seven more entries of the series, written over the old last line.
static bool AppendToList(Work& work, WorkingArea& area) {
  const DWORD at = area.TrailerAt;
  std::string text;
  for (uint32_t k = 0; k < 7; ++k) text += EntryLine(area, ++area.Entries);
  ++area.Version;
  area.TrailerAt = at + static_cast<DWORD>(text.size());
  text += TrailerLine(area);
  LockWaiting(work, area.List, 0, WholeList);
  const bool wrote = WriteInPieces(work, area.List, at, text);
  UnlockRegion(area.List, 0, WholeList);
  return wrote;
}

static bool RenameArea(Work& work, WorkingArea& area) {
  const DWORD offset = (area.Number - 1) * RecordSize;
  ++area.RecordVersion;
  const std::string name =
      Format("v%06u area %u v%06u", area.RecordVersion, area.Number, area.RecordVersion);
  LockWaiting(work, work.Records, offset, RecordSize);
  const bool wrote = WriteInPieces(work, work.Records, offset + NameOffset, NameField(name));
  UnlockRegion(work.Records, offset, RecordSize);
  return wrote;
}

static HANDLE CreateShared(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The host's files as they are before it starts work: every record names
// its list, every list holds its first series.
static bool SetUpArea(Work& work, WorkingArea& area) {
  wchar_t name[32];
  std::swprintf(name, 32, L"\\AREA%u.BBS", area.Number);
  area.List = CreateShared(work.Directory + name);
  if (area.List == INVALID_HANDLE_VALUE) return false;
  std::string record(RecordSize, '\0');
  const std::string path = Narrow(name + 1);
  record.replace(PathOffset, path.size(), path);
  return WriteAt(work.Records, (area.Number - 1) * RecordSize, record) &&
         RenameArea(work, area) && RewriteList(work, area);
}

static bool ChangeArea(Work& work, WorkingArea& area) {
  switch (area.Changes++ % 4) {
    case 0: return RewriteList(work, area);
    case 2: return RenameArea(work, area);
    default: return AppendToList(work, area);
  }
}

// run <hostdir> <seconds> <areas> <pieces> <pause-ms>
static int Run(wchar_t** args) {
  Work work{args[0], INVALID_HANDLE_VALUE, static_cast<uint32_t>(std::wcstoul(args[3], nullptr, 10)),
            std::wcstoul(args[4], nullptr, 10), 0, 0};
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(std::wcstod(args[1], nullptr) * 1000);
  std::vector<WorkingArea> areas(std::wcstoul(args[2], nullptr, 10));
  if (areas.empty() || work.Pieces == 0) return 64;
  work.Records = CreateShared(work.Directory + L"\\FAREA.DAT");
  if (work.Records == INVALID_HANDLE_VALUE) return Say("error %lu\n", GetLastError()), 2;
  for (size_t k = 0; k < areas.size(); ++k) {
    areas[k] = {static_cast<uint32_t>(k + 1), INVALID_HANDLE_VALUE, 0, 0, 0, 0, 0, 0};
    if (!SetUpArea(work, areas[k])) return Say("error %lu\n", GetLastError()), 2;
  }
  Say("running\n");
  for (uint32_t pick = 1; GetTickCount64() < end;) {
    pick = pick * 1103515245u + 12345u;
    if (!ChangeArea(work, areas[(pick >> 16) % areas.size()]))
      return Say("write error %lu\n", GetLastError()), 4;
    ++work.Versions;
  }
  std::printf("versions %llu\nwaits %llu\n", static_cast<unsigned long long>(work.Versions),
              static_cast<unsigned long long>(work.Waits));
  return 0;
}

struct Command {
  const wchar_t* Name;
  int Arguments;
  int (*Run)(wchar_t** args);
};

static const Command Commands[] = {
    {L"hold", 3, Hold},     {L"lock", 4, Lock}, {L"write", 2, Write},
    {L"poke", 2, Poke},     {L"rename", 4, Rename}, {L"run", 5, Run}};

int wmain(int argc, wchar_t** argv) {
  for (const Command& command : Commands)
    if (argc == command.Arguments + 2 && !std::wcscmp(argv[1], command.Name))
      return command.Run(argv + 2);
  std::fputs("usage: palvorn_host hold <path> <none|read|write|all> <seconds>\n"
             "       palvorn_host lock <path> <offset> <length> <seconds>\n"
             "       palvorn_host write <path> <text>\n"
             "       palvorn_host poke <path> <text>\n"
             "       palvorn_host rename <FAREA.DAT> <area> <name> <seconds>\n"
             "       palvorn_host run <hostdir> <seconds> <areas> <pieces> <pause-ms>\n",
             stderr);
  return 64;
}
