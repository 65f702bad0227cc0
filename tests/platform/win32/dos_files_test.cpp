// The DOS file services on Windows, on real files: deny modes and locks
// against a second handle (checked per open file, so it stands for another
// process), busy and missing names, the list's replacement, long names.
#include "platform/dos_files.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

class Win32FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = EnterTempDir(); }
  void TearDown() override { LeaveTempDir(dir_); }
  TempDir dir_;
};

// A second open of name, as another process would make it.
HANDLE OpenOther(const wchar_t* name, DWORD access, DWORD share) {
  return CreateFileW(name, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool OtherCanOpen(const wchar_t* name, DWORD access) {
  HANDLE h = OpenOther(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

bool OtherCanLock(HANDLE h, DWORD flags, DWORD offset, DWORD length) {
  OVERLAPPED at{};
  at.Offset = offset;
  if (!LockFileEx(h, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, length, 0, &at)) return false;
  UnlockFileEx(h, 0, length, 0, &at);
  return true;
}

TEST_F(Win32FilesTest, SharingBitsDenyWhatTheyName) {
  WriteFile("LIST.BBS", "x");
  struct Case {
    uint8_t Mode;
    bool OthersRead, OthersWrite;
  };
  const Case cases[] = {
      {0x00, true, true},    // compatibility: read and write shared
      {0x10, false, false},  // deny all
      {0x20, true, false},   // deny write
      {0x30, false, true},   // deny read
      {0x40, true, true},    // deny none
  };
  for (const Case& c : cases) {
    DosHandle h = 0;
    ASSERT_EQ(DosOpen("list.bbs", static_cast<uint8_t>(c.Mode | 2), &h), 0) << int(c.Mode);
    EXPECT_EQ(OtherCanOpen(L"LIST.BBS", GENERIC_READ), c.OthersRead) << int(c.Mode);
    EXPECT_EQ(OtherCanOpen(L"LIST.BBS", GENERIC_WRITE), c.OthersWrite) << int(c.Mode);
    EXPECT_EQ(DosClose(h), 0);
  }
  DosHandle h = 0;
  EXPECT_EQ(DosOpen("LIST.BBS", 0x50, &h), 12);  // no such sharing mode
  EXPECT_EQ(DosOpen("LIST.BBS", 0x43, &h), 12);  // no such access
}

TEST_F(Win32FilesTest, AFileHeldDenyAllIsBusyButStillAFile) {
  WriteFile("FAREA.DAT", std::string(1280, 'r'));
  HANDLE held = OpenOther(L"FAREA.DAT", GENERIC_READ | GENERIC_WRITE, 0);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  DosHandle h = 0;
  EXPECT_EQ(DosOpen("farea.dat", 0x40, &h), DosAccessDenied);  // the sharing violation, retried
  uint16_t attributes = 0xFFFF;
  EXPECT_EQ(DosGetAttributes("farea.dat", &attributes), 0);
  EXPECT_EQ(attributes & (DosAttributeDirectory | DosAttributeDevice), 0);
  CloseHandle(held);
  EXPECT_EQ(DosOpen("farea.dat", 0x40, &h), 0);
  EXPECT_EQ(DosClose(h), 0);
}

TEST_F(Win32FilesTest, OpenRefusesWhatIsMissingOrNoFile) {
  std::filesystem::create_directory("AREA");
  DosHandle h = 0;
  EXPECT_EQ(DosOpen("MISSING.BBS", 0x40, &h), DosFileNotFound);
  EXPECT_EQ(DosOpen("NOWHERE\\LIST.BBS", 0x40, &h), 3);  // path not found
  EXPECT_EQ(DosOpen("AREA", 0x40, &h), DosAccessDenied);
  uint16_t attributes = 0;
  EXPECT_EQ(DosGetAttributes("AREA", &attributes), 0);
  EXPECT_NE(attributes & DosAttributeDirectory, 0);
  EXPECT_EQ(DosGetAttributes("MISSING.BBS", &attributes), DosFileNotFound);
}

TEST_F(Win32FilesTest, ReadOnlyHandleLocksSharedWritableHandleExclusive) {
  WriteFile("LIST.BBS", std::string(4000, 'a'));
  HANDLE other = OpenOther(L"LIST.BBS", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  DosHandle reader = 0, writer = 0;
  ASSERT_EQ(DosOpen("LIST.BBS", 0x40, &reader), 0);
  ASSERT_EQ(DosOpen("LIST.BBS", 0x42, &writer), 0);

  ASSERT_EQ(DosLock(reader, 0, 999999999), 0);
  EXPECT_TRUE(OtherCanLock(other, 0, 100, 10));                         // readers go on
  EXPECT_FALSE(OtherCanLock(other, LOCKFILE_EXCLUSIVE_LOCK, 100, 10));  // writers wait
  EXPECT_EQ(DosUnlock(reader, 0, 999999999), 0);
  EXPECT_TRUE(OtherCanLock(other, LOCKFILE_EXCLUSIVE_LOCK, 100, 10));

  ASSERT_EQ(DosLock(writer, 1280, 1280), 0);
  EXPECT_FALSE(OtherCanLock(other, 0, 2000, 1));
  EXPECT_TRUE(OtherCanLock(other, LOCKFILE_EXCLUSIVE_LOCK, 0, 1280));  // the next record is free
  EXPECT_EQ(DosLock(reader, 2000, 1), DosLockViolation);               // even for this process
  EXPECT_EQ(DosUnlock(writer, 1280, 1280), 0);
  EXPECT_EQ(DosUnlock(writer, 1280, 1280), DosLockViolation);  // nothing left to unlock
  EXPECT_EQ(DosClose(reader), 0);
  EXPECT_EQ(DosClose(writer), 0);
  CloseHandle(other);
}

// Wine keeps region locks between lockers only: its reads and writes do
// not look at them, as Windows' do.
bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST_F(Win32FilesTest, AReadOverAnotherHandlesLockIsBusy) {
  if (UnderWine()) GTEST_SKIP() << "Wine does not enforce region locks on reads";
  WriteFile("FAREA.DAT", std::string(3 * 1280, 'r'));
  HANDLE host = OpenOther(L"FAREA.DAT", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(host, INVALID_HANDLE_VALUE);
  OVERLAPPED at{};
  at.Offset = 1280;
  ASSERT_TRUE(
      LockFileEx(host, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1280, 0, &at));
  DosHandle h = 0;
  ASSERT_EQ(DosOpen("FAREA.DAT", 0x40, &h), 0);
  std::vector<char> record(1280);
  uint16_t got = 0;
  EXPECT_EQ(DosRead(h, record.data(), 1280, &got), 0);  // record 1 is free
  EXPECT_EQ(got, 1280);
  EXPECT_EQ(DosRead(h, record.data(), 1280, &got), DosAccessDenied);  // record 2 is the host's
  UnlockFileEx(host, 0, 1280, 0, &at);
  CloseHandle(host);
  EXPECT_EQ(DosClose(h), 0);
}

TEST_F(Win32FilesTest, ZeroByteWriteCutsAndSeeksReachTheEnd) {
  DosHandle h = 0;
  WriteFile("CUT.TXT", "");
  ASSERT_EQ(DosOpen("CUT.TXT", 2, &h), 0);
  ASSERT_EQ(DosWrite(h, "0123456789", 10), 0);
  uint32_t position = 0;
  ASSERT_EQ(DosSeek(h, -4, SeekFrom::End, &position), 0);
  EXPECT_EQ(position, 6u);
  ASSERT_EQ(DosWrite(h, nullptr, 0), 0);
  ASSERT_EQ(DosSeek(h, 0, SeekFrom::End, &position), 0);
  EXPECT_EQ(position, 6u);
  EXPECT_EQ(DosClose(h), 0);
  EXPECT_EQ(ReadFile("CUT.TXT"), "012345");
}

// The directory's entries, so that a fresh file left behind shows.
std::vector<std::string> Entries() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

DosError WriteReplacement(const char* name, const std::string& text) {
  DosHandle h = 0;
  if (DosError e = DosCreateReplacing(name, &h)) return e;
  if (DosError e = DosWrite(h, text.data(), static_cast<uint16_t>(text.size()))) return e;
  return DosClose(h);
}

TEST_F(Win32FilesTest, ReplacementKeepsTheOldListUntilCommitted) {
  WriteFile("MASTER.LST", "old");
  DosHandle h = 0;
  ASSERT_EQ(DosCreateReplacing("master.lst", &h), 0);
  ASSERT_EQ(DosWrite(h, "new", 3), 0);
  EXPECT_EQ(ReadFile("MASTER.LST"), "old");
  EXPECT_EQ(Entries().size(), 2u);  // the fresh file beside it
  ASSERT_EQ(DosClose(h), 0);
  ASSERT_EQ(DosCommitReplacement(), 0);
  EXPECT_EQ(ReadFile("MASTER.LST"), "new");
  EXPECT_EQ(Entries(), std::vector<std::string>{"MASTER.LST"});

  ASSERT_EQ(WriteReplacement("NEW.LST", "made"), 0);  // no old list at all
  ASSERT_EQ(DosCommitReplacement(), 0);
  EXPECT_EQ(ReadFile("NEW.LST"), "made");
}

TEST_F(Win32FilesTest, ReplacementRefusesWhatItMustNotReplace) {
  WriteFile("FAREA.DAT", "records");
  WriteFile("LOCKED.LST", "kept");
  SetFileAttributesW(L"LOCKED.LST", FILE_ATTRIBUTE_READONLY);
  std::filesystem::create_directory("AREA");
  DosHandle input = 0;
  ASSERT_EQ(DosOpen("FAREA.DAT", 0x40, &input), 0);
  ASSERT_EQ(DosClose(input), 0);
  DosHandle h = 0;
  EXPECT_EQ(DosCreateReplacing("farea.dat", &h), DosAccessDenied);  // read in this run
  EXPECT_EQ(DosCreateReplacing("LOCKED.LST", &h), DosAccessDenied);
  EXPECT_EQ(DosCreateReplacing("AREA", &h), DosAccessDenied);
  EXPECT_EQ(DosCreateReplacing("NOWHERE\\X.LST", &h), 3);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"AREA", "FAREA.DAT", "LOCKED.LST"}));
  SetFileAttributesW(L"LOCKED.LST", FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Win32FilesTest, ACommitThatCannotReplaceLeavesTheOldListAndNoFreshFile) {
  WriteFile("MASTER.LST", "old");
  // The host reads the old list without letting it be deleted or renamed.
  HANDLE reader = OpenOther(L"MASTER.LST", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  ASSERT_EQ(WriteReplacement("MASTER.LST", "new"), 0);
  EXPECT_EQ(DosCommitReplacement(), DosAccessDenied);
  CloseHandle(reader);
  EXPECT_EQ(ReadFile("MASTER.LST"), "old");
  EXPECT_EQ(Entries(), std::vector<std::string>{"MASTER.LST"});
}

// A process that exists until it is ended: this program, started
// suspended.
PROCESS_INFORMATION SuspendedProcess() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process{};
  EXPECT_TRUE(CreateProcessW(self, nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                             nullptr, &start, &process));
  return process;
}

void EndProcess(const PROCESS_INFORMATION& process) {
  TerminateProcess(process.hProcess, 0);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

// A lock on the first byte of name, as a live run holds on its fresh
// list, through a handle that stays open for the test.
HANDLE HoldFreshLock(const std::string& name) {
  HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  OVERLAPPED at{};
  EXPECT_TRUE(LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));
  return h;
}

// The hidden names of the same target (in any case) that no run holds a
// lock on go with the next create, whatever their process numbers; a
// locked one stays, though its number is no process's (the Linux build
// beside this one under Wine, another machine), and so does anything else.
TEST_F(Win32FilesTest, ACreateRemovesTheFreshListsThatNoRunHolds) {
  PROCESS_INFORMATION live = SuspendedProcess();
  PROCESS_INFORMATION ended = SuspendedProcess();
  std::string dead = std::to_string(ended.dwProcessId);
  std::string alive = std::to_string(live.dwProcessId);
  EndProcess(ended);
  // .<n> past 99: the Linux build's hidden names after the first, a number nobody can guess.
  std::vector<std::string> removed = {".MASTER.LST." + dead + ".0", ".master.lst." + dead + ".99",
                                      ".MASTER.LST." + dead + ".731960245",
                                      ".MASTER.LST." + alive + ".0"};
  std::vector<std::string> kept = {".MASTER.LST." + dead + ".5", ".OTHER.LST." + dead + ".0",
                                   ".MASTER.LST." + dead + ".1000000000",
                                   ".MASTER.LST." + dead + ".0.BAK", "MASTER.LST." + dead + ".0"};
  for (const std::string& name : removed) WriteFile(name, "left by a dead run");
  for (const std::string& name : kept) WriteFile(name, "not ours to remove");
  HANDLE held = HoldFreshLock(kept[0]);
  ASSERT_EQ(WriteReplacement("MASTER.LST", "new"), 0);
  ASSERT_EQ(DosCommitReplacement(), 0);
  CloseHandle(held);
  EndProcess(live);
  kept.push_back("MASTER.LST");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Entries(), kept);
}

// Devices in any directory with any extension, and names DOS refuses, are
// no file at once; a long name is found as DOS cut it, once it is not
// found whole; trailing dots and spaces mean nothing.
TEST_F(Win32FilesTest, NamesAsTheHostMeantThem) {
  std::filesystem::create_directories("DATAFILE");
  WriteFile("DATAFILE\\UTILITIE.BBS", "cut");
  WriteFile("LONGNAME.LISTING", "long");
  struct {
    const char* Name;
    DosError Expected;
  } const cases[] = {
      {"NUL", DosFileNotFound},          {"nul.lst", DosFileNotFound},
      {"\\DEV\\NUL", DosFileNotFound},    {"C:\\TEMP\\CON.TXT", DosFileNotFound},
      {"COM1", DosFileNotFound},         {"lpt9.bbs", DosFileNotFound},  // Windows' own too
      {"NUL .BBS", DosFileNotFound},     {"COM5.LST", DosFileNotFound},
      {"CLOCK$", DosFileNotFound},       {"X?.BBS", DosFileNotFound},
      {"A|B", DosFileNotFound},          {"LONGNAME.LISTING\\", DosFileNotFound},
      {"DATAFILES\\UTILITIES.BBS", 0},   {"datafiles.\\utilities.bbs  ", 0},
      {"LONGNAME.LISTING", 0},           {"COM10.BBS", DosFileNotFound},  // no device, no file
  };
  for (const auto& c : cases) {
    DosHandle h = 0;
    EXPECT_EQ(DosOpen(c.Name, 0x40, &h), c.Expected) << c.Name;
    if (c.Expected == 0) {
      EXPECT_EQ(DosClose(h), 0);
    }
  }
  DosHandle h = 0;
  for (const char* refused : {"COM1", "PRN.LST", "X?.LST", "OUT.LST\\", "NO\\NUL", "LPT4"}) {
    EXPECT_NE(DosCreateReplacing(refused, &h), 0) << refused;
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"DATAFILE", "LONGNAME.LISTING"}));
}

// The first bytes of the file a name opens, or "(error N)".
std::string Opened(const char* name) {
  DosHandle h = 0;
  if (DosError e = DosOpen(name, 0x40, &h)) return "(error " + std::to_string(e) + ")";
  char bytes[16] = {};
  uint16_t got = 0;
  EXPECT_EQ(DosRead(h, bytes, sizeof bytes, &got), 0);
  EXPECT_EQ(DosClose(h), 0);
  return std::string(bytes, got);
}

// DOS's own form of a long name before the long name; an alias the volume
// does not know found by the alias rule, and where several long names fit
// it, nothing, with a notice.
TEST_F(Win32FilesTest, DosOwnFormFirstThenTheLongNameThenTheAlias) {
  for (auto [name, text] : {std::pair{"UTILITIE.BBS", "cut"}, {"utilities.bbs", "linux"},
                            {"LongFileName.bbs", "long"}, {"Ambiguous One.txt", "1"},
                            {"AmbiguousTwo.txt", "2"}, {"X.LST", "old"}}) {
    WriteFile(name, text);
  }
  EXPECT_EQ(Opened("utilities.bbs"), "cut");
  EXPECT_EQ(Opened("LONGFI~1.BBS"), "long");
  EXPECT_EQ(Opened("longfi~3.bbs"), "long");
  EXPECT_EQ(Opened("LONG~ABC.BBS"), "(error 2)");  // no maker's hash of it: never a guess
  EXPECT_EQ(Opened("X.LST.OLD"), "(error 2)");  // a second dot: never cut to X.LST
  NameNotice notice;
  while (DosNameNotice(&notice)) {
  }
  EXPECT_EQ(Opened("AMBIGU~1.TXT"), "(error 2)");
  ASSERT_TRUE(DosNameNotice(&notice));
  EXPECT_EQ(notice.Kind, NameNoticeKind::AmbiguousAlias);
  EXPECT_EQ(notice.Text, "AMBIGU~1.TXT");
  ASSERT_EQ(WriteReplacement("X.LST.OLD", "new"), 0);
  ASSERT_EQ(DosCommitReplacement(), 0);
  EXPECT_EQ(Opened("X.LST"), "old");
  EXPECT_EQ(Opened("X.LST.OLD"), "new");
}

// The replaced list keeps the old one's hidden, system and archive bits.
TEST_F(Win32FilesTest, ReplacementKeepsTheOldListsAttributes) {
  WriteFile("MASTER.LST", "old");
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  ASSERT_TRUE(SetFileAttributesW(L"MASTER.LST", kept));
  if ((GetFileAttributesW(L"MASTER.LST") & kept) != kept) {
    GTEST_SKIP() << "the file system keeps no hidden or system attribute";
  }
  ASSERT_EQ(WriteReplacement("MASTER.LST", "new"), 0);
  ASSERT_EQ(DosCommitReplacement(), 0);
  EXPECT_EQ(ReadFile("MASTER.LST"), "new");
  EXPECT_EQ(GetFileAttributesW(L"MASTER.LST") & kept, kept);  // Wine shows every file archived
  SetFileAttributesW(L"MASTER.LST", FILE_ATTRIBUTE_NORMAL);
}

// The access control list of name as text (SDDL), "" where it has none.
std::string AccessListOf(const wchar_t* name) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(name, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            nullptr, nullptr, &sd) != ERROR_SUCCESS) {
    return "";
  }
  LPSTR text = nullptr;
  std::string shown;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorA(sd, SDDL_REVISION_1,
                                                           DACL_SECURITY_INFORMATION, &text,
                                                           nullptr)) {
    shown = text;
    LocalFree(text);
  }
  LocalFree(sd);
  return shown;
}

// The replaced list keeps the old one's access control list: who may read
// and write it stays as it was.
TEST_F(Win32FilesTest, ReplacementKeepsTheOldListsAccessList) {
  WriteFile("MASTER.LST", "old");
  const char* wanted = "D:P(A;;FA;;;SY)(A;;FR;;;WD)";  // protected: the system all, everyone read
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(wanted, SDDL_REVISION_1, &sd,
                                                                   nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
  DWORD set = SetNamedSecurityInfoW(const_cast<wchar_t*>(L"MASTER.LST"), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, dacl, nullptr);
  LocalFree(sd);
  ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));
  std::string old = AccessListOf(L"MASTER.LST");
  if (old != wanted) GTEST_SKIP() << "the file system keeps no access list: " << old;
  ASSERT_EQ(WriteReplacement("MASTER.LST", "new"), 0);
  ASSERT_EQ(DosCommitReplacement(), 0);
  EXPECT_EQ(ReadFile("MASTER.LST"), "new");
  EXPECT_EQ(AccessListOf(L"MASTER.LST"), old);
}

TEST_F(Win32FilesTest, NulIsWrittenWhereItIs) {
  ASSERT_EQ(WriteReplacement("NUL", "gone"), 0);
  EXPECT_EQ(DosCommitReplacement(), 0);
  EXPECT_TRUE(Entries().empty());
}

// The C++ library's own removal stops at the classic length limit: the
// file, then each directory up to the current one, in the long form.
void RemoveLongPath(std::string path) {
  wchar_t here[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, here);
  std::wstring base = std::wstring(L"\\\\?\\") + here + L"\\";
  DeleteFileW((base + std::filesystem::path(path).wstring()).c_str());
  for (size_t cut = path.rfind('\\'); cut != std::string::npos && cut > 0; cut = path.rfind('\\')) {
    path.resize(cut);
    RemoveDirectoryW((base + std::filesystem::path(path).wstring()).c_str());
  }
}

TEST_F(Win32FilesTest, NamesAreCodePage437AndNeverCut) {
  DosHandle h = 0;
  ASSERT_EQ(WriteReplacement("\x81" "BER.BBS", ""), 0);  // 0x81 is u with diaeresis
  ASSERT_EQ(DosCommitReplacement(), 0);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(L"\u00FCBER.BBS")));
  EXPECT_EQ(DosOpen("\x9A" "BER.BBS", 0x40, &h), 0);  // 0x9A, its capital: the system's own match
  EXPECT_EQ(DosClose(h), 0);

  std::string deep;
  for (int i = 0; i < 12; ++i) deep += std::string(30, static_cast<char>('a' + i)) + "\\";
  std::filesystem::create_directories(deep);
  std::string name = deep + "LIST.BBS";  // over 370 characters
  ASSERT_GT(name.size(), 300u);
  ASSERT_EQ(WriteReplacement(name.c_str(), "deep"), 0);
  ASSERT_EQ(DosCommitReplacement(), 0);
  ASSERT_EQ(DosOpen(name, 0x40, &h), 0);
  char text[8] = {};
  uint16_t got = 0;
  EXPECT_EQ(DosRead(h, text, sizeof text, &got), 0);
  EXPECT_EQ(std::string(text, got), "deep");
  EXPECT_EQ(DosClose(h), 0);
  RemoveLongPath(name);
}

}  // namespace
