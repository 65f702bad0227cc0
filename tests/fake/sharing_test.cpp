// The retries, locks and AccessMode of the sharing primitives, on the fake
// platform: errors that a real host cannot be made to raise on demand are
// scripted, and every open, lock and wait is counted.
#include "share/sharing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "share/shared_text.h"

namespace {

struct SharingTest : testing::Test {
  void SetUp() override {
    Fake = {};
    Fake.Files["FAREA.DAT"] = std::string(2560, 'r');
    Fake.Files["UTIL.BBS"] = "util.zip 1234 A utility\r\n";
    AccessMode = 2;
  }
};

enum class OpenKind { Text, Records };

bool OpenShared(OpenKind kind, const char* name, uint16_t access = AccessRead,
                uint16_t sharing = ShareDenyNone) {
  if (kind == OpenKind::Text) {
    TextFileBlock f;
    return OpenSharedText(f, name, access, sharing);
  }
  RecordFile f;
  return OpenSharedRecordFile(f, name, 1280, access, sharing);
}

std::deque<DosError> Repeated(size_t n, DosError e) { return std::deque<DosError>(n, e); }

std::deque<DosError> ByTurns(size_t n, DosError a, DosError b) {
  std::deque<DosError> results;
  for (size_t i = 0; i < n; ++i) results.push_back(i % 2 == 0 ? a : b);
  return results;
}

struct RetryCase {
  const char* What;
  std::deque<DosError> Results;  // scripted open results, one per attempt
  const char* Name;
  bool Opened;
  size_t Attempts;
  size_t Waits;
};

// Every wait between attempts is one of 1000 ms.
void ExpectWaitsOfOneSecond(size_t count, const char* what) {
  EXPECT_EQ(Fake.Waits, std::vector<uint32_t>(count, 1000)) << what;
}

TEST_F(SharingTest, OpensRetryOnlyOnAccessDeniedAndGeneralFailure) {
  std::deque<DosError> lastChance = ByTurns(59, DosAccessDenied, DosGeneralFailure);
  const RetryCase cases[] = {
      {"162 once, then open", {DosGeneralFailure}, "UTIL.BBS", true, 2, 1},
      {"5 on every attempt", Repeated(100, DosAccessDenied), "UTIL.BBS", false, 60, 60},
      {"162 on every attempt", Repeated(100, DosGeneralFailure), "UTIL.BBS", false, 60, 60},
      {"5 and 162 by turns, open at 60", lastChance, "UTIL.BBS", true, 60, 59},
      {"missing file", {}, "NOWHERE.BBS", false, 1, 0},
      {"path not found", {3, 0}, "UTIL.BBS", false, 1, 0},
      {"too many open files", {4, 0}, "UTIL.BBS", false, 1, 0},
      {"lock violation is no open error to wait on", {33, 0}, "UTIL.BBS", false, 1, 0},
  };
  for (OpenKind kind : {OpenKind::Text, OpenKind::Records}) {
    for (const RetryCase& c : cases) {
      SetUp();
      Fake.OpenResults = c.Results;
      std::string what = std::string(c.What) + (kind == OpenKind::Text ? " (text)" : " (records)");
      EXPECT_EQ(OpenShared(kind, c.Name), c.Opened) << what;
      EXPECT_EQ(Fake.OpenModes.size(), c.Attempts) << what;
      ExpectWaitsOfOneSecond(c.Waits, what.c_str());
    }
  }
}

TEST_F(SharingTest, WithoutSharingSupportOneOpenAndNoLockCalls) {
  Fake.SharingInstalled = false;
  Fake.OpenResults = {DosAccessDenied, DosAccessDenied};
  EXPECT_FALSE(OpenShared(OpenKind::Text, "UTIL.BBS"));
  EXPECT_FALSE(OpenShared(OpenKind::Records, "FAREA.DAT"));
  EXPECT_EQ(Fake.OpenModes.size(), 2u) << "one plain attempt each, no retry";
  EXPECT_TRUE(Fake.Waits.empty());

  TextFileBlock list;
  ASSERT_TRUE(OpenSharedText(list, "UTIL.BBS", AccessRead, ShareDenyNone));
  RecordFile areas;
  ASSERT_TRUE(OpenSharedRecordFile(areas, "FAREA.DAT", 1280, AccessRead, ShareDenyNone));
  // The text file opens read only in compatibility mode, whatever was asked;
  // the record file with AccessMode, read and write at start.
  EXPECT_EQ(Fake.OpenModes[2], 0);
  EXPECT_EQ(Fake.OpenModes[3], 2);
  EXPECT_EQ(AccessMode, 2);

  Fake.LockResults = Repeated(100, DosLockViolation);  // would fail if asked
  EXPECT_EQ(LockRegion(RecordFileHandle(areas), 1280, 1280), 0);
  EXPECT_EQ(LockWholeFile(list), 0);
  UnlockRegion(RecordFileHandle(areas), 1280, 1280);
  UnlockWholeFile(list);
  EXPECT_TRUE(Fake.Locks.empty());
  EXPECT_TRUE(Fake.Unlocks.empty());
  EXPECT_TRUE(Fake.Waits.empty());
}

// The support is asked about anew on every call, never remembered.
TEST_F(SharingTest, SharingSupportIsAskedOnEveryCall) {
  RecordFile areas;
  ASSERT_TRUE(OpenSharedRecordFile(areas, "FAREA.DAT", 1280, AccessRead, ShareDenyNone));
  DosHandle h = RecordFileHandle(areas);
  ASSERT_EQ(LockRegion(h, 0, 1280), 0);
  UnlockRegion(h, 0, 1280);
  Fake.SharingInstalled = false;
  ASSERT_EQ(LockRegion(h, 1280, 1280), 0);
  UnlockRegion(h, 1280, 1280);
  Fake.SharingInstalled = true;
  ASSERT_EQ(LockRegion(h, 2560, 1280), 0);
  EXPECT_EQ(Fake.Locks.size(), 2u);
  EXPECT_EQ(Fake.Unlocks.size(), 1u);
  EXPECT_EQ(Fake.Locks[1].Offset, 2560u);
}

TEST_F(SharingTest, AccessModeTakesTheSharedModeAndKeepsIt) {
  RecordFile areas;
  ASSERT_TRUE(OpenSharedRecordFile(areas, "FAREA.DAT", 1280, AccessRead, ShareDenyNone));
  EXPECT_EQ(AccessMode, 0x40);
  EXPECT_EQ(Fake.OpenModes.back(), 0x40);
  ASSERT_EQ(DosClose(RecordFileHandle(areas)), 0);

  // Opens made later, by this Part with sharing gone or by others, use it.
  Fake.SharingInstalled = false;
  ASSERT_TRUE(OpenSharedRecordFile(areas, "FAREA.DAT", 1280, 2, 0));
  EXPECT_EQ(Fake.OpenModes.back(), 0x40);
  EXPECT_TRUE(FileExists("UTIL.BBS"));
  EXPECT_EQ(Fake.OpenModes.back(), 0x40);
  Fake.SharingInstalled = true;
  EXPECT_FALSE(OpenShared(OpenKind::Records, "NOWHERE.DAT", AccessRead, ShareDenyNone));
  EXPECT_EQ(AccessMode, 0x40) << "a failed shared open does not set it back";
}

// The mode is the low byte of access OR sharing, and the list is read
// through the shared driver.
TEST_F(SharingTest, SharedTextOpensThroughTheCombinedMode) {
  TextFileBlock list;
  ASSERT_TRUE(OpenSharedText(list, "UTIL.BBS", 0x0102, 0x30));
  EXPECT_EQ(AccessMode, 0x32);
  EXPECT_EQ(Fake.OpenModes, std::vector<uint8_t>{0x32});
  EXPECT_EQ(list.OpenRoutine, SharedTextOpen);
  EXPECT_EQ(list.TransferRoutine, SharedTextRead);
  std::string line;
  ASSERT_EQ(ReadLine(list, line), 0);
  EXPECT_EQ(line, "util.zip 1234 A utility");
}

struct LockCase {
  const char* What;
  std::deque<DosError> Results;
  uint16_t Returned;
  size_t Attempts;
  size_t Waits;
};

TEST_F(SharingTest, LocksRetryOnEveryErrorAndReturnTheLastOne) {
  std::deque<DosError> sixtiethDiffers = Repeated(59, DosLockViolation);
  sixtiethDiffers.push_back(DosAccessDenied);
  sixtiethDiffers.push_back(0);
  std::deque<DosError> lastChance = ByTurns(59, 6, DosGeneralFailure);
  const LockCase cases[] = {
      {"at once", {}, 0, 1, 0},
      {"after one failure", {DosLockViolation}, 0, 2, 1},
      {"refused 60 times", sixtiethDiffers, DosAccessDenied, 60, 60},
      {"any error is retried, granted at 60", lastChance, 0, 60, 59},
  };
  for (const LockCase& c : cases) {
    SetUp();
    RecordFile areas;
    ASSERT_TRUE(OpenSharedRecordFile(areas, "FAREA.DAT", 1280, AccessRead, ShareDenyNone));
    Fake.LockResults = c.Results;
    EXPECT_EQ(LockRegion(RecordFileHandle(areas), 1280, 1280), c.Returned) << c.What;
    EXPECT_EQ(Fake.Locks.size(), c.Attempts) << c.What;
    ExpectWaitsOfOneSecond(c.Waits, c.What);
    for (const FakeRegion& r : Fake.Locks) {
      EXPECT_EQ(r.Handle, RecordFileHandle(areas)) << c.What;
      EXPECT_EQ(r.Offset, 1280u) << c.What;
      EXPECT_EQ(r.Length, 1280u) << c.What;
    }
  }
}

TEST_F(SharingTest, WholeFileSpanIsFixed) {
  TextFileBlock list;
  ASSERT_TRUE(OpenSharedText(list, "UTIL.BBS", AccessRead, ShareDenyNone));
  ASSERT_EQ(LockWholeFile(list), 0);
  UnlockWholeFile(list);
  ASSERT_EQ(Fake.Locks.size(), 1u);
  ASSERT_EQ(Fake.Unlocks.size(), 1u);
  for (const FakeRegion& r : {Fake.Locks[0], Fake.Unlocks[0]}) {
    EXPECT_EQ(r.Handle, TextFileHandle(list));
    EXPECT_EQ(r.Offset, 0u);
    EXPECT_EQ(r.Length, 999999999u);
  }
  EXPECT_TRUE(Fake.Waits.empty());
}

// An unlock is asked for once and its failure goes unnoticed.
TEST_F(SharingTest, UnlockIsOneUncheckedCall) {
  UnlockRegion(0x4321, 10, 20);
  ASSERT_EQ(Fake.Unlocks.size(), 1u);
  EXPECT_EQ(Fake.Unlocks[0].Handle, 0x4321);
  EXPECT_EQ(Fake.Unlocks[0].Offset, 10u);
  EXPECT_EQ(Fake.Unlocks[0].Length, 20u);
  EXPECT_TRUE(Fake.Waits.empty());
}

}  // namespace

// A list the host holds with a deny mode refuses the existence test's open
// as busy; it still exists when its attributes say it is a file, so that
// the shared open waits for it instead of the area being listed as empty.
TEST_F(SharingTest, FileExistsCountsAHeldFileButNotAMissingOne) {
  struct Case {
    const char* What;
    DosError OpenResult;
    const char* Name;
    bool Exists;
  } cases[] = {
      {"open succeeds", 0, "UTIL.BBS", true},
      {"held: access denied", DosAccessDenied, "UTIL.BBS", true},
      {"held: general failure", DosGeneralFailure, "UTIL.BBS", true},
      {"busy answer for a missing name", DosAccessDenied, "NOWHERE.BBS", false},
      {"not found is not asked again", DosFileNotFound, "UTIL.BBS", false},
      {"empty name", 0, "", false},
  };
  for (const Case& c : cases) {
    Fake.OpenResults = {c.OpenResult};
    EXPECT_EQ(FileExists(c.Name), c.Exists) << c.What;
    EXPECT_TRUE(Fake.Open.empty()) << c.What << ": the test leaves nothing open";
  }
}

// The existence test and the shared open together: where the test's open
// is the one the shared open would make, that open file is the list's,
// the name opened once; where the modes differ it is closed first, as
// before. Whatever the outcome, no handle is left open but the list's,
// and the list's block opens its name again after a close.
TEST_F(SharingTest, TheTestsOpenIsTheSharedOpensFirstAttemptWhereTheModesAgree) {
  using enum ExistingOpen;
  struct Case {
    const char* What;
    bool Sharing;
    uint8_t Mode;  // AccessMode before
    std::deque<DosError> Results;
    const char* Name;
    ExistingOpen Outcome;
    std::vector<uint8_t> Opens;  // the open-mode byte of each DosOpen
    int ClosesBefore;            // closes before the list's own
  } cases[] = {
      {"shared, the same mode: handed on", true, 0x40, {}, "UTIL.BBS", Open, {0x40}, 0},
      {"no sharing, plain reads: handed on", false, 2, {}, "UTIL.BBS", Open, {0}, 0},
      {"shared, AccessMode still 2: closed, opened", true, 2, {}, "UTIL.BBS", Open, {0, 0x40}, 1},
      {"sharing gone since 0x40: closed, opened", false, 0x40, {}, "UTIL.BBS", Open, {0x40, 0}, 1},
      {"held, then free: waited for", true, 0x40, {5}, "UTIL.BBS", Open, {0x40, 0x40}, 0},
      {"held through every attempt", true, 0x40, Repeated(61, 5), "UTIL.BBS", Failed,
       std::vector<uint8_t>(61, 0x40), 0},
      {"missing", true, 0x40, {}, "NOWHERE.BBS", Missing, {0x40}, 0},
      {"empty name", true, 0x40, {}, "", Missing, {}, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    Fake.SharingInstalled = c.Sharing;
    AccessMode = c.Mode;
    Fake.OpenResults = c.Results;
    TextFileBlock list;
    EXPECT_EQ(OpenSharedTextIfExists(list, c.Name, AccessRead, ShareDenyNone), c.Outcome) << c.What;
    EXPECT_EQ(Fake.OpenModes, c.Opens) << c.What;
    EXPECT_EQ(Fake.Closes, c.ClosesBefore) << c.What;
    if (c.Outcome != Open) {
      EXPECT_TRUE(Fake.Open.empty()) << c.What;
      continue;
    }
    ASSERT_EQ(Fake.Open.size(), 1u) << c.What;
    EXPECT_EQ(TextFileHandle(list), Fake.Open.begin()->first) << c.What;
    std::string line;
    ASSERT_EQ(ReadLine(list, line), 0) << c.What;
    EXPECT_EQ(line, "util.zip 1234 A utility") << c.What;
    ASSERT_EQ(CloseText(list), 0) << c.What;
    EXPECT_TRUE(Fake.Open.empty()) << c.What;
    ASSERT_EQ(OpenTextForInput(list), 0) << c.What << ": opened again by its name";
    EXPECT_EQ(Fake.OpenModes.size(), c.Opens.size() + 1) << c.What;
    ASSERT_EQ(CloseText(list), 0) << c.What;
    EXPECT_TRUE(Fake.Open.empty()) << c.What;
  }
}
