// A host for the tests: a Win32 program, run under Wine or on Windows,
// that holds a host's files the way a bulletin-board host does (an open
// with a deny mode, a region lock, a locked rewrite) while palvorn runs.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

// The whole list, as a host locks it before it rewrites or appends.
constexpr DWORD WholeList = 999999999;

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
  const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  if (!std::wcscmp(deny, L"none")) *share = all;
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

// Writes text at offset 0 and ends the file there.
static bool WriteWhole(HANDLE file, const std::string& text) {
  DWORD wrote = 0;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) &&
         wrote == text.size() && SetEndOfFile(file);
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
  HANDLE file = OpenShared(args[0], FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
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

// write <path> <text>: a host's rewrite of a list, under its lock.
static int Write(wchar_t** args) {
  HANDLE file = OpenShared(args[0], FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (file == INVALID_HANDLE_VALUE) return Say("error %lu\n", GetLastError()), 2;
  if (!LockRegion(file, 0, WholeList)) return Say("lock error %lu\n", GetLastError()), 4;
  const bool wrote = WriteWhole(file, Narrow(args[1]));
  const DWORD error = GetLastError();
  UnlockRegion(file, 0, WholeList);
  CloseHandle(file);
  if (!wrote) return Say("write error %lu\n", error), 4;
  Say("written\n");
  return 0;
}

// poke <path> <text>: a write that takes no lock, to show a region lock
// refusing it.
static int Poke(wchar_t** args) {
  HANDLE file = OpenShared(args[0], FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (file == INVALID_HANDLE_VALUE) return Say("error %lu\n", GetLastError()), 2;
  const bool wrote = WriteWhole(file, Narrow(args[1]));
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (!wrote) return Say("write error %lu\n", error), 4;
  Say("written\n");
  return 0;
}

struct Command {
  const wchar_t* Name;
  int Arguments;
  int (*Run)(wchar_t** args);
};

static const Command Commands[] = {
    {L"hold", 3, Hold}, {L"lock", 4, Lock}, {L"write", 2, Write}, {L"poke", 2, Poke}};

int wmain(int argc, wchar_t** argv) {
  for (const Command& command : Commands)
    if (argc == command.Arguments + 2 && !std::wcscmp(argv[1], command.Name))
      return command.Run(argv + 2);
  std::fputs("usage: palvorn_host hold <path> <none|read|write|all> <seconds>\n"
             "       palvorn_host lock <path> <offset> <length> <seconds>\n"
             "       palvorn_host write <path> <text>\n"
             "       palvorn_host poke <path> <text>\n", stderr);
  return 64;
}
