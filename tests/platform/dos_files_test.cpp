// The DOS file services on real files in a temporary directory: how DOS
// names find Linux files (mapped drives too), which opens are refused, the
// zero-byte cut, seeks, and the output file put in place only when complete.
#include "platform/dos_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/descriptor_walk.h"
#include "support/temp_dir.h"

namespace {

struct DosFilesTest : testing::Test {
  TempDir Dir;
  void SetUp() override { Dir = EnterTempDir(); }
  void TearDown() override { LeaveTempDir(Dir); }
};

std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// Where a name leads, for the tables: the path, or what it names instead.
std::string Found(std::string_view name) {
  HostName found = ResolveDosName(name);
  ReleaseHostName(&found);
  switch (found.Kind) {
    case HostNameKind::File: return found.Path;
    case HostNameKind::Unreachable: return "(unreachable)";
    case HostNameKind::Nothing: return "(nothing)";
    case HostNameKind::NullDevice: return "(NUL)";
    case HostNameKind::ConsoleDevice: return "(CON)";
    case HostNameKind::OtherDevice: return "(device)";
  }
  return "?";
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(DosFilesTest, ResolveDosNameFindsTheFileTheHostMeant) {
  for (const char* d : {"BBS", "bBs", "bbs", "Files"}) mkdir(d, 0777);
  for (const char* f : {"Files/Util.BBS", "Files/UTIL.BBS", "Files/readme", "@x"}) WriteFile(f, "");
  // The test's directory as a DOS program names it: rooted, upper case.
  std::string rooted = Backslashed(Dir.Path);
  for (char& c : rooted) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
  struct {
    std::string In, Out;
  } const cases[] = {
      {"files\\util.bbs", "Files/UTIL.BBS"},  // two matches: the lowest in byte order
      {"FILES\\Util.BBS", "Files/UTIL.BBS"},  // DOS's own form first, before an exact match
      {"Files/UTIL.BBS", "Files/UTIL.BBS"},
      {"files\\\\//util.bbs", "Files/UTIL.BBS"},
      {"files\\", "(nothing)"},  // a directory, never a file
      {"C:files\\util.bbs", "Files/UTIL.BBS"},  // a drive and a relative name
      {"c:FILES", "Files"},
      {"1:x", "(nothing)"},  // no drive, and a colon DOS refuses
      {"bbs", "BBS"},
      {"BBS", "BBS"},
      {"bBs", "BBS"},
      {"Bbs", "BBS"},
      {"bbS", "BBS"},
      {"files\\New.Txt", "Files/New.Txt"},  // a new file: the name as given
      {"files\\new\\Name.Txt", "(nothing)"},  // a directory that is not there: path not found
      {"nothere\\FILES\\util.bbs", "(nothing)"},
      {".\\files", "Files"},
      {"bbs\\..\\files\\util.bbs", "Files/UTIL.BBS"},
      {"`X", "`X"},  // only ASCII letters fold: '`' is not '@'
      {"", "(nothing)"},
      {"\\", "/"},
      {"C:" + Backslashed(Dir.Path) + "\\FILES\\util.bbs", "(nothing)"},  // C: is not mapped
      {rooted + "\\\\files", Dir.Path + "/Files"},
      {Dir.Path + "//files", Dir.Path + "/Files"},
  };
  for (const auto& c : cases) EXPECT_EQ(Found(c.In), c.Out) << c.In;
}

// The rules of a DOS name, each with its limits, on a directory that holds
// what a host's disk holds here: names cut to 8.3, names in UTF-8 and in
// raw code page 437 bytes, names in several cases.
TEST_F(DosFilesTest, ResolveDosNameAppliesTheRulesOfADosName) {
  for (const char* d : {"Files", "DATAFILE", "Ünï"}) mkdir(d, 0777);
  for (const char* f :
       {"Files/UTIL.BBS", "Files/UTILITIE.BBS", "Files/utilitie.bbs", "Files/README.TEX",
        "Files/LONGNAME.LISTING", "Files/LONGNAME.LIS", "Files/éTé.BBS", "Files/\x94L.BBS",
        "Files/ü.BBS", "Files/\x81.BBS", "Files/É.BBS", "Files/COM10", "Files/NULL",
        "DATAFILE/FAREA.DAT", "Ünï/X.BBS", "Files/UT.BBS"}) {
    WriteFile(f, "");
  }
  struct {
    std::string In, Out;
  } const cases[] = {
      // Components: trailing dots and spaces mean nothing, nor blanks before the
      // dot; "." and ".." fold as text, before anything is looked up.
      {"FILES.\\UTIL.BBS   ", "Files/UTIL.BBS"},
      {"files\\util.bbs. . ", "Files/UTIL.BBS"},
      {"FILES\\UTIL    .BBS", "Files/UTIL.BBS"},
      {"FILES\\ UTIL.BBS", "Files/ UTIL.BBS"},  // leading blanks are part of the name
      {".\\files\\..\\files\\util.bbs", "Files/UTIL.BBS"},
      {"files\\NOSUCH\\..\\util.bbs", "Files/UTIL.BBS"},
      {"files\\...\\util.bbs", "(nothing)"},
      {"files\\ \\util.bbs", "(nothing)"},
      // Characters DOS refuses, anywhere in the name; a trailing separator.
      {"X?.LST", "(nothing)"}, {"/?", "(nothing)"}, {"A*B", "(nothing)"},
      {"A|B", "(nothing)"}, {"A<B", "(nothing)"}, {"A>B", "(nothing)"},
      {"A\"B", "(nothing)"}, {"files\\A:B", "(nothing)"}, {"A\x01" "B", "(nothing)"},
      {"A\x1f" "B\\util.bbs", "(nothing)"}, {"FILES\\UTIL.BBS\\", "(nothing)"},
      {"A B~#$%&'()-@^_`{}!.+,;=[]", "A B~#$%&'()-@^_`{}!.+,;=[]"},
      // Network names: no redirector here.
      {"\\\\SERVER\\SHARE\\X.BBS", "(nothing)"}, {"//server/share", "(nothing)"},
      // Devices, in any directory that exists, with any extension, in any case,
      // with or without a colon; DOS's own only (COM1-4, LPT1-3).
      {"NUL", "(NUL)"}, {"nul.lst", "(NUL)"}, {"\\DEV\\NUL", "(NUL)"},
      {"files\\NUL.", "(NUL)"}, {"CON", "(CON)"}, {"files\\con.txt", "(CON)"},
      {"NUL .LST", "(NUL)"}, {"NUL:", "(NUL)"}, {"con:", "(CON)"}, {"files\\NUL:", "(NUL)"},
      {"Temp\\con.txt", "(nothing)"}, {"NO\\NUL", "(nothing)"},  // DOS: path not found
      {"NUL:.LST", "(nothing)"}, {"UTIL.BBS:", "(nothing)"}, {"NUL.LST.OLD", "NUL.LST.OLD"},
      {"PRN", "(device)"}, {"AUX.LST", "(device)"}, {"CLOCK$", "(device)"},
      {"COM1", "(device)"}, {"com4", "(device)"}, {"lpt3.bbs", "(device)"},
      {"COM5", "COM5"}, {"lpt9.bbs", "lpt9.bbs"}, {"files\\COM10", "Files/COM10"},
      {"files\\null", "Files/NULL"}, {"NUL\\X.BBS", "(nothing)"}, {"COM0", "COM0"},
      // DOS's own form first (upper case, cut to 8.3), then the long name.
      {"FILES\\UTILITIES.BBS", "Files/UTILITIE.BBS"},
      {"files\\utilities.bbs", "Files/UTILITIE.BBS"},  // the host's own, not a Linux copy
      {"files\\Utilities.BBS", "Files/UTILITIE.BBS"},
      {"FILES\\README.TEXT", "Files/README.TEX"},
      {"FILES\\UT.BBSX", "Files/UT.BBS"},  // a short name, a long extension
      {"DATAFILES\\FAREA.DAT", "DATAFILE/FAREA.DAT"},
      {"files\\LONGNAME.LISTING", "Files/LONGNAME.LIS"},   // DOS only ever saw it cut
      {"files\\longname.listinG", "Files/LONGNAME.LIS"},
      {"FILES\\README.TEXTS.OLD", "Files/README.TEXTS.OLD"},  // a second dot: never cut
      {"FILES\\NEWLIST.LISTING", "Files/NEWLIST.LISTING"},    // a new file: as given
      {"FILES\\UTILIT.BBS", "Files/UTILIT.BBS"},              // short: never cut
      // Code page 437: UTF-8 first, then the bytes; only ASCII letters fold.
      {"FILES\\\x82T\x82.BBS", "Files/éTé.BBS"},
      {"files\\\x82t\x82.bbs", "Files/éTé.BBS"},
      {"FILES\\\x94L.BBS", "Files/\x94L.BBS"},  // a Linux program wrote the bytes
      {"FILES\\\x81.BBS", "Files/ü.BBS"},       // both there: UTF-8 first
      {"FILES\\\x82.BBS", "Files/é.BBS"},       // É is no é: a new file, in UTF-8
      {"FILES\\\xff.LST", "Files/\xc2\xa0.LST"},  // 0xFF is the no-break space
      // What stays as it was: a Linux path, written in UTF-8 by a Linux editor.
      {Dir.Path + "/Ünï/x.bbs", Dir.Path + "/Ünï/X.BBS"},
      {"Ünï\\x.bbs", "Ünï/X.BBS"},  // a relative one too
  };
  for (const auto& c : cases) EXPECT_EQ(Found(c.In), c.Out) << c.In;
}

// What DOS emulators and Wine show of a long Linux name: an alias
// STEM~TAIL.EXT, which names the one long name its maker gives it; where
// several have it (DOSBox numbers names that share a stem by the order it
// read them) it names nothing, and the console is told.
TEST_F(DosFilesTest, AShortAliasNamesTheOneLongNameThatFitsIt) {
  for (const char* d : {"Files", "Files/Long Directory", "Files/LONGFI~1.DIR"}) mkdir(d, 0777);
  for (const char* f : {"Files/LongFileName.bbs", "Files/my.long.name.txt", "Files/LONGFIL.TXT",
                        "Files/Ambiguous One.txt", "Files/AmbiguousTwo.txt",
                        "Files/Long Directory/X.BBS", "Files/lonesome.bbsx", "Files/Upper.Listing"}) {
    WriteFile(f, "");
  }
  struct {
    std::string In, Out;
    bool Notice = false;
  } const cases[] = {
      {"FILES\\LONGFI~1.BBS", "Files/LongFileName.bbs"},
      {"files\\longfi~7.bbs", "Files/LongFileName.bbs"},  // DOSBox's number chooses nothing
      {"FILES\\LONG~FGU.BBS", "Files/LongFileName.bbs"},  // Wine's hashed tail
      {"FILES\\LONG~ABC.BBS", "Files/LONG~ABC.BBS"},     // a hash that is no file's
      {"FILES\\MY~1.TXT", "Files/my.long.name.txt"},      // DOSBox: the stem ends at a dot
      {"FILES\\MYLONG~1.TXT", "Files/MYLONG~1.TXT"},
      {"FILES\\LONGDI~1\\X.BBS", "Files/Long Directory/X.BBS"},  // a directory on the way
      {"FILES\\LONGFI~1.DIR", "Files/LONGFI~1.DIR"},  // a real entry of that name first
      {"FILES\\LONESO~1.BBS", "Files/lonesome.bbsx"},
      {"FILES\\UPPER~1.LIS", "Files/Upper.Listing"},
      {"FILES\\LONGFI~1.TXT", "Files/LONGFI~1.TXT"},  // LONGFIL.TXT fits 8.3: no alias of it
      {"FILES\\AMBIGU~1.TXT", "(nothing)", true},     // two long names fit
      {"FILES\\AMBIGU~2.TXT", "(nothing)", true},
      {"FILES\\~1.BBS", "Files/~1.BBS"},               // no stem: no alias
      {"FILES\\LONGFI~.BBS", "Files/LONGFI~.BBS"},     // no tail: no alias
  };
  NameNotice notice;
  while (DosNameNotice(&notice)) {
  }
  for (const auto& c : cases) {
    EXPECT_EQ(Found(c.In), c.Out) << c.In;
    bool noticed = DosNameNotice(&notice);
    EXPECT_EQ(noticed, c.Notice) << c.In;
    if (noticed) {
      EXPECT_EQ(notice.Kind, NameNoticeKind::AmbiguousAlias);
      EXPECT_EQ(notice.Text, c.In.substr(6));
    }
  }
}

// A drive alone is the current directory of that drive, here the current
// directory; the root of a drive that is not mapped is nowhere.
TEST_F(DosFilesTest, ADriveAloneIsTheCurrentDirectory) {
  EXPECT_EQ(Found("C:"), ".");
  EXPECT_EQ(Found("c:\\"), "(nothing)");
}

TEST_F(DosFilesTest, OpenRefusesWhatIsNoRegularFile) {
  mkdir("Files", 0777);
  WriteFile("Files/readme", "text");
  ASSERT_EQ(mkfifo("pipe", 0666), 0);
  ASSERT_EQ(symlink("Files", "dirlink"), 0);
  ASSERT_EQ(symlink("gone", "dangling"), 0);
  struct {
    const char* Name;
    uint8_t Mode;
    DosError Expected;
  } const cases[] = {
      {"Files", 0x40, DosAccessDenied},    {"Files", 2, DosAccessDenied},
      {"dirlink", 0x40, DosAccessDenied},  {"pipe", 0x40, DosAccessDenied},
      {"pipe", 2, DosAccessDenied},        {"missing.txt", 0x40, DosFileNotFound},
      {"dangling", 0x40, DosFileNotFound}, {"", 0x40, DosFileNotFound},
      {"Files\\readme\\x", 0x40, 3},       {"Files\\readme", 3, 12},  // no such access
  };
  alarm(10);  // an open that hangs on the FIFO ends the test instead
  for (const auto& c : cases) {
    DosHandle h = 0xFFFF;
    EXPECT_EQ(DosOpen(c.Name, c.Mode, &h), c.Expected) << c.Name << " mode " << int(c.Mode);
  }
  DosHandle h = 0xFFFF;
  EXPECT_NE(DosOpen("pipe", 1, &h), 0) << "a FIFO without a reader, for writing";
  ASSERT_EQ(DosOpen("files\\README", 0x40, &h), 0);
  EXPECT_EQ(DosClose(h), 0);
  alarm(0);
}

TEST_F(DosFilesTest, ZeroByteWriteSetsTheLengthToThePosition) {
  DosHandle h = 0;
  WriteFile("cut.txt", "");
  ASSERT_EQ(DosOpen("cut.txt", 2, &h), 0);
  std::string bytes(100, 'c');
  ASSERT_EQ(DosWrite(h, bytes.data(), 100), 0);
  uint32_t position = 0;
  ASSERT_EQ(DosSeek(h, 40, SeekFrom::Start, &position), 0);
  ASSERT_EQ(DosWrite(h, nullptr, 0), 0);
  EXPECT_EQ(ReadFile("cut.txt"), std::string(40, 'c'));
  ASSERT_EQ(DosSeek(h, 0, SeekFrom::End, &position), 0);
  EXPECT_EQ(position, 40u);
  ASSERT_EQ(DosSeek(h, 60, SeekFrom::Start, &position), 0);  // past the end: DOS extends
  ASSERT_EQ(DosWrite(h, nullptr, 0), 0);
  ASSERT_EQ(DosWrite(h, "end", 3), 0);
  ASSERT_EQ(DosClose(h), 0);
  EXPECT_EQ(ReadFile("cut.txt"), std::string(40, 'c') + std::string(20, '\0') + "end");
}

TEST_F(DosFilesTest, SeeksFromTheStartAndTheEnd) {
  std::string bytes;
  for (int i = 0; i < 100; ++i) bytes += static_cast<char>('0' + i % 43);
  WriteFile("seek.dat", bytes);
  DosHandle h = 0;
  ASSERT_EQ(DosOpen("seek.dat", 2, &h), 0);
  uint32_t position = 0;
  ASSERT_EQ(DosSeek(h, 0, SeekFrom::End, &position), 0);
  EXPECT_EQ(position, 100u);
  ASSERT_EQ(DosSeek(h, -10, SeekFrom::End, &position), 0);
  EXPECT_EQ(position, 90u);
  char tail[16] = {};
  uint16_t got = 0;
  ASSERT_EQ(DosRead(h, tail, 16, &got), 0);
  EXPECT_EQ(std::string(tail, got), bytes.substr(90));
  ASSERT_EQ(DosSeek(h, 7, SeekFrom::Start, &position), 0);
  ASSERT_EQ(DosRead(h, tail, 3, &got), 0);
  EXPECT_EQ(std::string(tail, got), bytes.substr(7, 3));

  // 32-bit positions over 64-bit offsets: a file of 3 GiB (sparse).
  ASSERT_EQ(truncate("seek.dat", 3LL << 30), 0);
  ASSERT_EQ(DosSeek(h, -16, SeekFrom::End, &position), 0);
  EXPECT_EQ(position, (3u << 30) - 16);
  ASSERT_EQ(DosWrite(h, "far", 3), 0);
  ASSERT_EQ(DosSeek(h, -16, SeekFrom::End, &position), 0);
  ASSERT_EQ(DosRead(h, tail, 3, &got), 0);
  EXPECT_EQ(std::string(tail, got), "far");
  ASSERT_EQ(DosClose(h), 0);
}

// The file services remember, for the whole process, the files it has
// opened (by device and inode), so that the output never replaces one of
// them. Earlier tests' files are deleted and their inodes free for reuse,
// so a test of the replacement runs in a process of its own. True in the
// parent, which has then only to see that process pass.
bool RerunAlone() {
  if (testing::UnitTest::GetInstance()->test_to_run_count() == 1) return false;
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string filter =
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  pid_t pid = fork();
  if (pid == 0) {
    execl("/proc/self/exe", "unit_tests", filter.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run alone failed; see above";
  return true;
}

mode_t ModeOf(const char* name) {
  struct stat st {};
  return stat(name, &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(DosFilesTest, ReplacementKeepsTheOldListUntilCommitted) {
  if (RerunAlone()) return;
  WriteFile("MASTER.LST", "old list");
  ASSERT_EQ(chmod("MASTER.LST", 0640), 0);
  DosHandle h = 0;
  ASSERT_EQ(DosCreateReplacing("master.lst", &h), 0);
  ASSERT_EQ(DosWrite(h, "new list", 8), 0);
  ASSERT_EQ(DosClose(h), 0);
  EXPECT_EQ(ReadFile("MASTER.LST"), "old list");
  EXPECT_EQ(Entries("."), std::vector<std::string>{"MASTER.LST"}) << "the fresh list has no name";
  ASSERT_EQ(DosCommitReplacement(), 0);
  EXPECT_EQ(ReadFile("MASTER.LST"), "new list");
  EXPECT_EQ(ModeOf("MASTER.LST"), 0640u);
  EXPECT_EQ(Entries("."), std::vector<std::string>{"MASTER.LST"});
}

TEST_F(DosFilesTest, ReplacementOfNewLinkedAndSpecialTargets) {
  if (RerunAlone()) return;
  umask(022);
  DosHandle h = 0;
  ASSERT_EQ(DosCreateReplacing("NEW.LST", &h), 0);
  ASSERT_EQ(DosWrite(h, "fresh", 5), 0);
  ASSERT_EQ(DosClose(h), 0);
  EXPECT_FALSE(std::filesystem::exists("NEW.LST"));
  ASSERT_EQ(DosCommitReplacement(), 0);
  EXPECT_EQ(ReadFile("NEW.LST"), "fresh");
  EXPECT_EQ(ModeOf("NEW.LST"), 0644u);

  mkdir("real", 0777);
  WriteFile("real/OUT.LST", "old");
  ASSERT_EQ(symlink("real/OUT.LST", "LINK.LST"), 0);
  ASSERT_EQ(DosCreateReplacing("LINK.LST", &h), 0);
  ASSERT_EQ(DosWrite(h, "via link", 8), 0);
  ASSERT_EQ(DosClose(h), 0);
  ASSERT_EQ(DosCommitReplacement(), 0);
  EXPECT_TRUE(std::filesystem::is_symlink("LINK.LST"));
  EXPECT_EQ(ReadFile("real/OUT.LST"), "via link");

  ASSERT_EQ(DosCreateReplacing("NUL", &h), 0);  // the bit bucket, written in place
  ASSERT_EQ(DosWrite(h, "gone", 4), 0);
  ASSERT_EQ(DosClose(h), 0);
  ASSERT_EQ(DosCommitReplacement(), 0);
  EXPECT_EQ(Entries("."), (std::vector<std::string>{"LINK.LST", "NEW.LST", "real"}));
}

TEST_F(DosFilesTest, ReplacementRefusesDirectoriesAndReadOnlyLists) {
  if (RerunAlone()) return;
  mkdir("LISTS", 0777);
  WriteFile("LOCKED.LST", "keep me");
  ASSERT_EQ(chmod("LOCKED.LST", 0444), 0);
  DosHandle h = 0;
  EXPECT_EQ(DosCreateReplacing("lists", &h), DosAccessDenied);
  EXPECT_EQ(DosCreateReplacing("LOCKED.LST", &h), DosAccessDenied);
  EXPECT_EQ(DosCommitReplacement(), 0);
  EXPECT_EQ(ReadFile("LOCKED.LST"), "keep me");
  EXPECT_EQ(Entries("."), (std::vector<std::string>{"LISTS", "LOCKED.LST"}));
}

// A symbolic link is written through, also where it points to nothing yet;
// a link's relative text counts from the link's own directory, as the
// kernel reads it.
TEST_F(DosFilesTest, ReplacementThroughDanglingLinks) {
  if (RerunAlone()) return;
  mkdir("lists", 0777);
  mkdir("sub", 0777);
  ASSERT_EQ(symlink("../lists/hop.lst", "sub/HOP.LST"), 0);
  struct {
    const char* Link;
    const char* Text;  // null: the link is there already
    const char* Written;
  } cases[] = {{"DANGLE.LST", "lists/new.lst", "lists/new.lst"},
               {"sub/UP.LST", "../lists/up.lst", "lists/up.lst"},
               {"CHAIN.LST", "sub/HOP.LST", "lists/hop.lst"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Link);
    ASSERT_EQ(symlink(c.Text, c.Link), 0);
    DosHandle h = 0;
    ASSERT_EQ(DosCreateReplacing(c.Link, &h), 0);
    ASSERT_EQ(DosWrite(h, "listed", 6), 0);
    ASSERT_EQ(DosClose(h), 0);
    ASSERT_EQ(DosCommitReplacement(), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(c.Link));
    EXPECT_EQ(ReadFile(c.Written), "listed");
  }
  EXPECT_EQ(Entries("lists"), (std::vector<std::string>{"hop.lst", "new.lst", "up.lst"}));
  ASSERT_EQ(symlink("LOOP.LST", "LOOP.LST"), 0);
  DosHandle h = 0;
  EXPECT_EQ(DosCreateReplacing("LOOP.LST", &h), 3);  // ELOOP: path not found
  EXPECT_TRUE(std::filesystem::is_symlink("LOOP.LST"));
}

// For a run as root, a link in another user's directory leads only to that
// user's own files and directories, and .. out of that user's directory
// only into one of the same owner; elsewhere links and .. are as ever.
TEST_F(DosFilesTest, AsRootAnotherUsersLinksAndDotDotStayInTheirOwnFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's files";
  mkdir("theirs", 0755);
  mkdir("theirs/sub", 0755);
  mkdir("roots", 0755);
  WriteFile("theirs/OWN.BBS", "");
  WriteFile("theirs/sub/IN.BBS", "");
  WriteFile("roots/R.BBS", "");
  struct {
    const char *Text, *Link;
  } const links[] = {{"OWN.BBS", "theirs/SELF.BBS"}, {"sub", "theirs/DOWN"},
                     {"../roots/R.BBS", "theirs/ROOTS.BBS"}, {"..", "theirs/UP"},
                     {"sub/../OWN.BBS", "theirs/ROUND.BBS"}, {"/", "theirs/SLASH"}};
  for (const auto& l : links) ASSERT_EQ(symlink(l.Text, l.Link), 0);
  for (const char* own : {"theirs", "theirs/sub", "theirs/OWN.BBS", "theirs/sub/IN.BBS",
                          "theirs/SELF.BBS", "theirs/DOWN", "theirs/ROOTS.BBS", "theirs/UP",
                          "theirs/ROUND.BBS", "theirs/SLASH"}) {
    ASSERT_EQ(lchown(own, 65534, 65534), 0) << own;
  }
  ASSERT_EQ(symlink("../theirs/OWN.BBS", "roots/TO.BBS"), 0);  // root's own link into theirs
  struct {
    std::string In, Out;
  } const cases[] = {
      {"theirs\\SELF.BBS", "theirs/OWN.BBS"},
      {"theirs\\DOWN\\IN.BBS", "theirs/sub/IN.BBS"},
      {"theirs\\ROUND.BBS", "theirs/sub/../OWN.BBS"},
      {"roots\\TO.BBS", "roots/../theirs/OWN.BBS"},
      {"theirs\\ROOTS.BBS", "(unreachable)"},  // into root's directory
      {"theirs\\UP\\roots\\R.BBS", "(unreachable)"},
      {"theirs\\SLASH\\etc", "(unreachable)"},  // / is root's
      {"theirs\\NEW.LST", "theirs/NEW.LST"},
  };
  for (const auto& c : cases) EXPECT_EQ(Found(c.In), c.Out) << c.In;
  ASSERT_EQ(chdir("theirs/sub"), 0);  // .. of palvorn's own directory: theirs too
  EXPECT_EQ(Found("..\\OWN.BBS"), "../OWN.BBS");
  ASSERT_EQ(chdir(".."), 0);  // .. out of theirs into root's: refused
  EXPECT_EQ(Found("..\\roots\\R.BBS"), "(unreachable)");
  ASSERT_EQ(chdir(Dir.Path.c_str()), 0);
}

// In a sticky directory open to everyone, a link of another user is not
// followed (as the kernel's protected_symlinks has it), wherever it stands
// on a name's way and whatever it points to; the runner's own is.
TEST_F(DosFilesTest, ALinkOfAnotherUserInASharedDirectoryIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's link";
  if (RerunAlone()) return;
  mkdir("shared", 0777);
  mkdir("real", 0777);
  ASSERT_EQ(chmod("shared", 01777), 0);
  WriteFile("planted.lst", "theirs");
  ASSERT_EQ(mkfifo("pipe", 0666), 0);
  int reader = open("pipe", O_RDWR | O_NONBLOCK);  // a FIFO that a write would not wait for
  ASSERT_GE(reader, 0);
  struct {
    const char *Link, *Text;
  } const theirs[] = {{"shared/THEIRS.LST", "../planted.lst"},
                      {"shared/DIR", "../real"},
                      {"shared/FIFO.LST", "../pipe"}};
  for (const auto& l : theirs) {
    ASSERT_EQ(symlink(l.Text, l.Link), 0);
    ASSERT_EQ(lchown(l.Link, 65534, 65534), 0);
  }
  ASSERT_EQ(symlink("shared/THEIRS.LST", "ROOTS.LST"), 0);  // root's own link, to theirs
  ASSERT_EQ(symlink("../mine.lst", "shared/MINE.LST"), 0);
  DosHandle h = 0;
  for (const char* name : {"shared\\THEIRS.LST", "shared\\DIR\\NEW.LST", "shared\\FIFO.LST",
                           "ROOTS.LST", "real\\..\\shared\\DIR\\NEW.LST"}) {
    EXPECT_EQ(DosCreateReplacing(name, &h), DosAccessDenied) << name;
    EXPECT_EQ(DosOpen(name, 0x40, &h), DosAccessDenied) << name;
  }
  ASSERT_EQ(DosCreateReplacing("shared/MINE.LST", &h), 0);
  ASSERT_EQ(DosClose(h), 0);
  ASSERT_EQ(DosCommitReplacement(), 0);
  close(reader);
  EXPECT_EQ(ReadFile("planted.lst"), "theirs");
  EXPECT_EQ(Entries("real"), std::vector<std::string>{});
  EXPECT_EQ(Entries("."),
            (std::vector<std::string>{"ROOTS.LST", "mine.lst", "pipe", "planted.lst", "real",
                                      "shared"}));
}

// A process number that no process has: a child that has ended and been
// waited for.
pid_t DeadProcess() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// A process that lives until it is killed.
pid_t LiveProcess() {
  pid_t pid = fork();
  if (pid == 0) {
    pause();
    _exit(0);
  }
  return pid;
}

// An open-file-description lock over the whole of name, as a live run
// holds on its fresh list; the descriptor stays open for the test.
int HoldFreshLock(const std::string& name) {
  int fd = open(name.c_str(), O_RDWR | O_CLOEXEC);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0) << name;
  return fd;
}

// The hidden names of the same target that no run holds a lock on go with
// the next create, whatever their process numbers (a run killed in another
// PID namespace leaves a number that is alive here); a locked one stays,
// though its number is no process here (a live run under Wine, in another
// namespace or on another machine); one of another user's stays (for a
// run as root: nobody's file of that shape is nobody's); anything else
// that looks like one stays too.
TEST_F(DosFilesTest, ACreateRemovesTheFreshListsThatNoRunHolds) {
  if (RerunAlone()) return;
  pid_t live = LiveProcess();
  std::string dead = std::to_string(DeadProcess());
  std::string alive = std::to_string(live);
  std::string mine = std::to_string(getpid());
  std::vector<std::string> removed = {".MASTER.LST." + dead + ".0", ".MASTER.LST." + dead + ".99",
                                      ".MASTER.LST." + dead + ".1000000000",
                                      ".MASTER.LST." + dead + ".999999999",
                                      ".MASTER.LST." + mine + ".3", ".MASTER.LST." + alive + ".0"};
  std::vector<std::string> kept = {".MASTER.LST." + dead + ".5",
                                   ".MASTER.LST." + alive + ".7",
                                   ".OTHER.LST." + dead + ".0",
                                   ".MASTER.LST." + dead + ".1000000000",
                                   ".MASTER.LST." + dead,
                                   ".MASTER.LST.+" + dead + ".0",
                                   ".MASTER.LST." + dead + ".0.bak",
                                   ".MASTER.LST.0.0",
                                   "MASTER.LST." + dead + ".0"};
  for (const std::string& name : removed) WriteFile(name, "left by a dead run");
  for (const std::string& name : kept) WriteFile(name, "not ours to remove");
  std::vector<int> held = {HoldFreshLock(kept[0]), HoldFreshLock(kept[1])};
  std::string directory = ".MASTER.LST." + dead + ".1";
  mkdir(directory.c_str(), 0777);
  kept.push_back(directory);
  if (geteuid() == 0) {
    std::string theirs = ".MASTER.LST." + dead + ".2";
    WriteFile(theirs, "nobody's");
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    kept.push_back(theirs);
  }
  DosHandle h = 0;
  ASSERT_EQ(DosCreateReplacing("MASTER.LST", &h), 0);
  ASSERT_EQ(DosClose(h), 0);
  ASSERT_EQ(DosCommitReplacement(), 0);
  for (int fd : held) close(fd);
  kill(live, SIGKILL);
  waitpid(live, nullptr, 0);
  kept.push_back("MASTER.LST");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Entries("."), kept);
}

// Drives mapped by PALVORN_DRIVE_X, set in this process and unset after
// (and the makers of their short names, PALVORN_ALIASES_X).
struct MappedDriveTest : DosFilesTest {
  void TearDown() override {
    for (char x = 'A'; x <= 'Z'; ++x) {
      unsetenv((std::string("PALVORN_DRIVE_") + x).c_str());
      unsetenv((std::string("PALVORN_DRIVE_") + static_cast<char>(x | 0x20)).c_str());
      unsetenv((std::string("PALVORN_ALIASES_") + x).c_str());
    }
    unsetenv("PALVORN_ALIASES");
    DosFilesTest::TearDown();
  }
};

// Where the sysop says whose short names a drive's are, only that maker's
// rule applies: for one drive, or for all of them.
TEST_F(MappedDriveTest, ADriveMayNameTheMakerOfItsShortNames) {
  for (const char* d : {"d", "d/Files", "e", "e/Files"}) mkdir(d, 0777);
  for (const char* f : {"d/Files/LongFileName.bbs", "e/Files/LongFileName.bbs"}) WriteFile(f, "");
  setenv("PALVORN_DRIVE_D", (Dir.Path + "/d").c_str(), 1);
  setenv("PALVORN_DRIVE_E", (Dir.Path + "/e").c_str(), 1);
  setenv("PALVORN_ALIASES", "wine", 1);
  setenv("PALVORN_ALIASES_D", "DOSBox", 1);
  struct {
    std::string In, Out;
  } const cases[] = {
      {"D:\\FILES\\LONGFI~1.BBS", Dir.Path + "/d/Files/LongFileName.bbs"},
      {"D:\\FILES\\LONG~FGU.BBS", Dir.Path + "/d/Files/LONG~FGU.BBS"},  // Wine's: none here
      {"E:\\FILES\\LONGFI~1.BBS", Dir.Path + "/e/Files/LONGFI~1.BBS"},  // DOSBox's: none here
      {"E:\\FILES\\LONG~FGU.BBS", Dir.Path + "/e/Files/LongFileName.bbs"},
  };
  for (const auto& c : cases) EXPECT_EQ(Found(c.In), c.Out) << c.In;
}

TEST_F(MappedDriveTest, AMappedDriveStartsAtItsDirectory) {
  for (const char* d : {"cdrom", "cdrom/Utils", "Files"}) mkdir(d, 0777);
  WriteFile("cdrom/Utils/Files.BBS", "");
  std::string cd = Dir.Path + "/cdrom";
  setenv("PALVORN_DRIVE_D", cd.c_str(), 1);
  setenv("PALVORN_DRIVE_E", "cdrom", 1);  // relative: from the current directory
  setenv("PALVORN_DRIVE_F", "", 1);       // empty: as if unset
  setenv("PALVORN_DRIVE_G", (Dir.Path + "/missing").c_str(), 1);
  setenv("PALVORN_DRIVE_h", cd.c_str(), 1);  // not PALVORN_DRIVE_H: not read
  setenv("PALVORN_DRIVE_I", (cd + "/").c_str(), 1);
  setenv("PALVORN_DRIVE_J", (Dir.Path + "/CDROM").c_str(), 1);  // taken as given, not matched
  struct {
    std::string In, Out;
  } const cases[] = {
      {"D:\\UTILS\\FILES.BBS", cd + "/Utils/Files.BBS"},
      {"d:\\utils\\files.bbs", cd + "/Utils/Files.BBS"},  // the name's letter in either case
      {"D:UTILS\\FILES.BBS", cd + "/Utils/Files.BBS"},     // relative to the drive: the same
      {"D:/Utils", cd + "/Utils"},
      {"D:", cd},
      {"D:\\", cd},
      {"E:\\UTILS\\files.bbs", "cdrom/Utils/Files.BBS"},
      {"F:\\FILES", "(nothing)"},  // unmapped: its root is nowhere
      {"F:files", "Files"},
      {"Z:files", "Files"},
      {"G:\\UTILS\\FILES.BBS", "(nothing)"},  // mapped to a missing directory
      {"G:FILES.BBS", "(nothing)"},
      {"h:\\files", "(nothing)"},
      {"I:\\utils", cd + "/Utils"},
      {"J:\\utils\\files.bbs", "(nothing)"},  // CDROM is not cdrom
      {"\\\\D:\\x", "(nothing)"},  // a network name
  };
  for (const auto& c : cases) EXPECT_EQ(Found(c.In), c.Out) << c.In;
}

// Run inside a mapped drive, as a host's own set-up has it: that drive is
// the current drive and where palvorn runs its current directory, so
// rooted, drive-relative and relative names mean what they mean on the
// host, and no ".." leaves the drive.
TEST_F(MappedDriveTest, TheDrivePalvornRunsOnIsTheCurrentDrive) {
  for (const char* d : {"drive_c", "drive_c/BBS", "drive_c/BBS/FILES", "drive_c/BBS/DATA", "cd"}) {
    mkdir(d, 0777);
  }
  for (const char* f : {"drive_c/BBS/FILES/UTIL.BBS", "drive_c/ROOT.TXT", "OUTSIDE.TXT"}) {
    WriteFile(f, "");
  }
  std::string c = Dir.Path + "/drive_c";
  setenv("PALVORN_DRIVE_C", c.c_str(), 1);
  setenv("PALVORN_DRIVE_D", (Dir.Path + "/cd").c_str(), 1);
  setenv("PALVORN_DRIVE_M", (Dir.Path + "/missing").c_str(), 1);
  ASSERT_EQ(chdir("drive_c/BBS"), 0);
  struct {
    std::string In, Out;
  } const cases[] = {
      {"\\BBS\\FILES\\UTIL.BBS", c + "/BBS/FILES/UTIL.BBS"},
      {"C:\\BBS\\FILES\\UTIL.BBS", c + "/BBS/FILES/UTIL.BBS"},
      {"C:FILES\\UTIL.BBS", "FILES/UTIL.BBS"},
      {"FILES\\UTIL.BBS", "FILES/UTIL.BBS"},
      {"\\BBS\\DATA\\", "(nothing)"},
      {"\\BBS\\DATA", c + "/BBS/DATA"},
      {"..\\ROOT.TXT", "../ROOT.TXT"},
      {"..\\..\\..\\ROOT.TXT", "../ROOT.TXT"},  // the drive's root, and no higher
      {"C:..\\..\\OUTSIDE.TXT", "../OUTSIDE.TXT"},
      {"C:\\..\\..\\OUTSIDE.TXT", c + "/OUTSIDE.TXT"},
      {"\\..\\ROOT.TXT", c + "/ROOT.TXT"},
      {"D:..\\X.BBS", Dir.Path + "/cd/X.BBS"},  // another drive: its current directory is its root
      {"Q:FILES\\UTIL.BBS", "FILES/UTIL.BBS"},  // unmapped: where palvorn runs
      {"C:", "."},
  };
  for (const auto& x : cases) EXPECT_EQ(Found(x.In), x.Out) << x.In;
  setenv("PALVORN_DRIVE_E", (c + "/BBS").c_str(), 1);  // the deepest drive that holds it
  EXPECT_EQ(Found("\\FILES\\UTIL.BBS"), c + "/BBS/FILES/UTIL.BBS");
  EXPECT_EQ(Found("..\\ROOT.TXT"), c + "/BBS/ROOT.TXT");  // at E:'s root already
  unsetenv("PALVORN_DRIVE_C");
  unsetenv("PALVORN_DRIVE_E");
  EXPECT_EQ(Found("..\\..\\ROOT.TXT"), "../../ROOT.TXT");  // on no drive: up to /
  ASSERT_EQ(chdir(Dir.Path.c_str()), 0);
}

// The notice of a drive without a directory comes once per letter in a
// run, and only where a name of it named nothing for that reason.
TEST_F(MappedDriveTest, ADriveWithoutADirectoryIsNoticedOnce) {
  setenv("PALVORN_DRIVE_M", (Dir.Path + "/missing").c_str(), 1);
  NameNotice notice;
  while (DosNameNotice(&notice)) {
  }
  std::vector<std::string> shown;
  for (const char* name : {"M:\\X.BBS", "m:Y.BBS", "N:\\X.BBS", "N:Y.BBS", "M:\\Z", "N:\\Z"}) {
    EXPECT_EQ(Found(name), name[2] == '\\' || name[0] != 'N' ? "(nothing)" : "Y.BBS") << name;
    while (DosNameNotice(&notice)) {
      shown.push_back((notice.Kind == NameNoticeKind::MissingDrive ? "missing " : "unmapped ") +
                      notice.Text);
    }
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"missing M", "unmapped N"}));
}

// Opens, the existence test and the output all go through the map; on a
// drive whose directory is missing every name is not found.
TEST_F(MappedDriveTest, FilesOnMappedDrivesOpenAndCreate) {
  if (RerunAlone()) return;
  mkdir("drive_c", 0777);
  mkdir("drive_c/bbs", 0777);
  WriteFile("drive_c/bbs/util.bbs", "list");
  setenv("PALVORN_DRIVE_C", "drive_c", 1);
  setenv("PALVORN_DRIVE_M", (Dir.Path + "/missing").c_str(), 1);
  DosHandle h = 0;
  ASSERT_EQ(DosOpen("C:\\BBS\\UTIL.BBS", 0x40, &h), 0);
  EXPECT_EQ(DosClose(h), 0);
  uint16_t attributes = 0xFFFF;
  EXPECT_EQ(DosGetAttributes("c:\\bbs", &attributes), 0);
  EXPECT_EQ(attributes, DosAttributeDirectory);
  EXPECT_EQ(DosOpen("M:\\BBS\\UTIL.BBS", 0x40, &h), DosFileNotFound);
  EXPECT_EQ(DosOpen("M:UTIL.BBS", 0x40, &h), DosFileNotFound);
  EXPECT_EQ(DosCreateReplacing("M:OUT.LST", &h), DosFileNotFound);
  ASSERT_EQ(DosCreateReplacing("C:\\BBS\\OUT.LST", &h), 0);
  ASSERT_EQ(DosWrite(h, "out", 3), 0);
  ASSERT_EQ(DosClose(h), 0);
  ASSERT_EQ(DosCommitReplacement(), 0);
  EXPECT_EQ(ReadFile("drive_c/bbs/OUT.LST"), "out");
  EXPECT_EQ(Entries("."), std::vector<std::string>{"drive_c"});
}

}  // namespace
