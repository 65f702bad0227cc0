// The SharedTextFile driver under the text layer, on in-memory files: the
// size and place of every read and write it asks for, the Ctrl-Z cut when
// appending and the Ctrl-Z added at close.
#include "share/shared_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "share/sharing.h"

namespace {

struct SharedTextTest : testing::Test {
  void SetUp() override {
    Fake = {};
    AccessMode = 0x40;
    CtrlZOnClose = false;
  }
  void TearDown() override { CtrlZOnClose = false; }
};

std::vector<uint32_t> ReadSizes() {
  std::vector<uint32_t> got;
  for (const FakeTransfer& r : Fake.Reads) {
    EXPECT_EQ(r.Asked, 128) << "every refill asks for a whole buffer";
    got.push_back(r.Got);
  }
  return got;
}

std::vector<uint32_t> WriteSizes() {
  std::vector<uint32_t> sizes;
  for (const FakeTransfer& w : Fake.Writes) sizes.push_back(w.Asked);
  return sizes;
}

// Reads the whole file through the driver as the area scan does: lines
// until the data ends.
std::vector<std::string> ReadAllLines(const std::string& name) {
  TextFileBlock f;
  PrepareSharedText(f, name);
  EXPECT_EQ(OpenTextForInput(f), 0);
  std::vector<std::string> lines;
  for (bool atEnd = false; lines.size() < 100;) {
    EXPECT_EQ(AtEndOfData(f, &atEnd), 0);
    if (atEnd) break;
    EXPECT_EQ(ReadLine(f, lines.emplace_back()), 0);
  }
  EXPECT_EQ(CloseText(f), 0);
  EXPECT_EQ(f.FileState, StateClosed);
  EXPECT_TRUE(Fake.Open.empty());
  return lines;
}

struct ReadCase {
  const char* What;
  std::string Bytes;
  std::vector<std::string> Lines;
  std::vector<uint32_t> Refills;  // bytes each read brought
};

TEST_F(SharedTextTest, ReadsOneWholeBufferPerRefill) {
  std::string lines300;
  for (int i = 0; i < 30; ++i) lines300 += "abcdefgh\r\n";
  const ReadCase cases[] = {
      {"empty file", "", {}, {0}},
      {"exactly 128 bytes", std::string(126, 'a') + "\r\n", {std::string(126, 'a')}, {128, 0}},
      {"129 bytes, the LF alone", std::string(127, 'b') + "\r\n", {std::string(127, 'b')},
       {128, 1, 0}},
      {"Ctrl-Z in the middle", "ab\r\ncd\x1a" "ef\r\n", {"ab", "cd"}, {11}},
      {"Ctrl-Z at the start", "\x1a" "ab\r\n", {}, {5}},
      {"300 bytes of lines", lines300, std::vector<std::string>(30, "abcdefgh"), {128, 128, 44, 0}},
  };
  for (const ReadCase& c : cases) {
    SetUp();
    Fake.Files["UTIL.BBS"] = c.Bytes;
    EXPECT_EQ(ReadAllLines("UTIL.BBS"), c.Lines) << c.What;
    EXPECT_EQ(ReadSizes(), c.Refills) << c.What;
    EXPECT_EQ(Fake.OpenModes, std::vector<uint8_t>{0x40}) << c.What << ": opened with AccessMode";
    EXPECT_TRUE(Fake.Writes.empty()) << c.What;
  }
}

// The driver's own refill, without the layer: all that is there, then none.
TEST_F(SharedTextTest, RefillsOfExactly128Bytes) {
  Fake.Files["UTIL.BBS"] = std::string(128, 'a');
  TextFileBlock f;
  PrepareSharedText(f, "UTIL.BBS");
  ASSERT_EQ(OpenTextForInput(f), 0);
  for (int expected : {128, 0}) {
    f.NextIndex = f.FillCount;
    ASSERT_EQ(f.TransferRoutine(f), 0);
    EXPECT_EQ(f.NextIndex, 0);
    EXPECT_EQ(f.FillCount, expected);
  }
  EXPECT_EQ(f.BufferRef, f.OwnBuffer);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f.OwnBuffer), 128), std::string(128, 'a'));
  EXPECT_EQ(CloseText(f), 0);
}

// Every line of the file, by 128-byte refills or in windows, up to the
// first failed read (its error number in *error).
std::vector<std::string> LinesUntilFailure(const std::string& name, bool windows, uint16_t* error) {
  TextFileBlock f;
  PrepareSharedText(f, name);
  EXPECT_EQ(OpenTextForInput(f), 0);
  if (windows) ReadInWindows(f);
  std::vector<std::string> lines;
  *error = 0;
  for (bool atEnd = false; *error == 0 && lines.size() < 30000;) {
    *error = AtEndOfData(f, &atEnd);
    if (*error != 0 || atEnd) break;
    *error = ReadLine(f, lines.emplace_back());
  }
  if (*error != 0) {
    EXPECT_EQ(f.NextIndex, f.FillCount) << "nothing new handed out";
  }
  EXPECT_EQ(CloseText(f), 0);
  return lines;
}

// Read in windows, the same lines come through, each read asking for a
// whole window; a window's failure is the read's error, and the lines
// before it are those of the windows that came.
TEST_F(SharedTextTest, WindowsReadTheLinesOfRefillsAndFailAsTheyDo) {
  std::string lines;
  for (int i = 0; i < 20000; ++i) lines += "FILE" + std::to_string(i) + ".ZIP 10 x\r\n";
  Fake.Files["UTIL.BBS"] = lines;
  uint16_t e = 0;
  std::vector<std::string> want = LinesUntilFailure("UTIL.BBS", false, &e);
  ASSERT_EQ(want.size(), 20000u);
  for (int failAt : {-1, 0, 1}) {
    SetUp();
    Fake.Files["UTIL.BBS"] = lines;
    if (failAt >= 0) {
      Fake.ReadResults.assign(static_cast<size_t>(failAt), 0);
      Fake.ReadResults.push_back(162);
    }
    std::vector<std::string> got = LinesUntilFailure("UTIL.BBS", true, &e);
    for (const FakeTransfer& r : Fake.Reads) EXPECT_EQ(r.Asked, ListWindowSize);
    if (failAt < 0) {
      EXPECT_EQ(e, 0);
      EXPECT_TRUE(got == want);
      continue;
    }
    EXPECT_EQ(e, 162) << "failing read " << failAt;
    // The lines of the first window, and the one it ends inside of.
    auto firstWindow = std::count(lines.begin(), lines.begin() + ListWindowSize, '\n') + 1;
    EXPECT_EQ(got.size(), failAt == 0 ? 0u : static_cast<size_t>(firstWindow));
  }
}

TEST_F(SharedTextTest, FailedOpenLeavesTheBlockClosed) {
  TextFileBlock f;
  PrepareSharedText(f, "NOWHERE.BBS");
  EXPECT_EQ(OpenTextForInput(f), DosFileNotFound);
  EXPECT_EQ(f.FileState, StateClosed);
  EXPECT_EQ(f.FileHandle, 0xFFFF);
}

struct AppendCase {
  const char* What;
  std::string Bytes;
  uint32_t BlockAt;  // where the one read of the last block starts
  int64_t CutAt;     // where the file is cut, -1 for no cut
};

std::string WithCtrlZ(std::string bytes, std::initializer_list<size_t> at) {
  for (size_t i : at) bytes[i] = '\x1a';
  return bytes;
}

// Appends "NEW\r\n" and closes. Returns the position of the text's write.
uint32_t AppendNew(const std::string& name) {
  TextFileBlock f;
  PrepareSharedText(f, name);
  EXPECT_EQ(OpenTextForAppend(f), 0);
  EXPECT_EQ(f.FileState, StateOutput);
  EXPECT_EQ(WriteText(f, "NEW"), 0);
  EXPECT_EQ(WriteLineEnd(f), 0);
  EXPECT_EQ(CloseText(f), 0);
  EXPECT_TRUE(Fake.Open.empty());
  EXPECT_FALSE(Fake.Writes.empty());
  return Fake.Writes.empty() ? 0 : Fake.Writes.back().Offset;
}

TEST_F(SharedTextTest, AppendCutsAtTheFirstCtrlZOfTheLastBlock) {
  std::string text(300, 't');
  const AppendCase cases[] = {
      {"empty file", "", 0, -1},
      {"50 bytes ending in Ctrl-Z", WithCtrlZ(std::string(50, 'x'), {49}), 0, 49},
      {"two Ctrl-Z in the last 128", WithCtrlZ(text, {200, 250}), 172, 200},
      {"70,000 bytes ending in Ctrl-Z", WithCtrlZ(std::string(70000, 'y'), {69999}), 69872, 69999},
      {"no Ctrl-Z", text, 172, -1},
      {"Ctrl-Z just before the last 128", WithCtrlZ(text, {171}), 172, -1},
      {"Ctrl-Z first of the last 128", WithCtrlZ(text, {172}), 172, 172},
      {"128 bytes, Ctrl-Z first", WithCtrlZ(std::string(128, 'z'), {0}), 0, 0},
      {"129 bytes, Ctrl-Z first", WithCtrlZ(std::string(129, 'z'), {0}), 1, -1},
      {"bytes after the Ctrl-Z", "abc\x1a" "def", 0, 3},
  };
  for (const AppendCase& c : cases) {
    SetUp();
    AccessMode = 2;  // an append opens with AccessMode, so it needs write access
    Fake.Files["LOG.TXT"] = c.Bytes;
    uint32_t textAt = AppendNew("LOG.TXT");
    size_t kept = c.CutAt < 0 ? c.Bytes.size() : static_cast<size_t>(c.CutAt);
    EXPECT_EQ(Fake.Files["LOG.TXT"], c.Bytes.substr(0, kept) + "NEW\r\n") << c.What;
    EXPECT_EQ(textAt, kept) << c.What;
    ASSERT_EQ(Fake.Reads.size(), 1u) << c.What;
    EXPECT_EQ(Fake.Reads[0].Offset, c.BlockAt) << c.What;
    EXPECT_EQ(Fake.Reads[0].Asked, 128) << c.What;
    std::vector<uint32_t> cuts;
    for (const FakeTransfer& w : Fake.Writes) {
      if (w.Asked == 0) cuts.push_back(w.Offset);
    }
    EXPECT_EQ(cuts, c.CutAt < 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{uint32_t(kept)})
        << c.What;
    EXPECT_EQ(Fake.Creates, 0) << c.What << ": an append opens, never creates";
  }
}

struct WriteCase {
  const char* What;
  size_t Statements, StatementSize;
  std::vector<uint32_t> WritesBeforeClose, WritesWithClose;
};

// Opens an empty file for appending: the driver writes only to files that
// are there, and makes none.
void AppendToEmpty(TextFileBlock& f, const std::string& name) {
  AccessMode = 2;
  Fake.Files[name].clear();
  PrepareSharedText(f, name);
  ASSERT_EQ(OpenTextForAppend(f), 0);
}

TEST_F(SharedTextTest, AnOpenForWritingIsRefusedAndMakesNothing) {
  for (bool there : {false, true}) {
    SetUp();
    AccessMode = 2;
    if (there) Fake.Files["OUT.TXT"] = "kept";
    TextFileBlock f;
    PrepareSharedText(f, "OUT.TXT");
    EXPECT_EQ(OpenTextForOutput(f), DosAccessDenied) << there;
    EXPECT_EQ(f.FileState, StateClosed) << there;
    EXPECT_EQ(Fake.Creates, 0) << there;
    EXPECT_TRUE(Fake.OpenModes.empty()) << there;
    EXPECT_EQ(Fake.Files.contains("OUT.TXT"), there);
    if (there) {
      EXPECT_EQ(Fake.Files["OUT.TXT"], "kept");
    }
  }
}

// The flush after each statement does nothing: bytes go out a buffer at a
// time, the rest at close.
TEST_F(SharedTextTest, WritesWholeBuffersAndTheRestAtClose) {
  const WriteCase cases[] = {
      {"300 bytes in statements of 10", 30, 10, {128, 128}, {128, 128, 44}},
      {"300 bytes in one statement", 1, 300, {128, 128}, {128, 128, 44}},
      {"5 bytes", 1, 5, {}, {5}},
  };
  for (const WriteCase& c : cases) {
    SetUp();
    TextFileBlock f;
    AppendToEmpty(f, "OUT.TXT");
    std::string written;
    for (size_t i = 0; i < c.Statements; ++i) {
      std::string piece(c.StatementSize, static_cast<char>('a' + i % 26));
      ASSERT_EQ(WriteText(f, piece), 0) << c.What;
      written += piece;
    }
    EXPECT_EQ(WriteSizes(), c.WritesBeforeClose) << c.What;
    ASSERT_EQ(CloseText(f), 0) << c.What;
    EXPECT_EQ(WriteSizes(), c.WritesWithClose) << c.What;
    EXPECT_EQ(Fake.Files["OUT.TXT"], written) << c.What;
  }
}

TEST_F(SharedTextTest, CtrlZOnCloseEndsWrittenFilesWithExactlyOne) {
  CtrlZOnClose = true;
  TextFileBlock f;
  AppendToEmpty(f, "OUT.TXT");
  ASSERT_EQ(WriteText(f, "hello"), 0);
  ASSERT_EQ(CloseText(f), 0);
  EXPECT_EQ(Fake.Files["OUT.TXT"], "hello\x1a");
  EXPECT_EQ(WriteSizes(), (std::vector<uint32_t>{5, 1}));

  // Appending cuts the old Ctrl-Z and the close adds the one new one.
  AccessMode = 2;
  Fake.Files["LOG.TXT"] = "old\x1a";
  (void)AppendNew("LOG.TXT");
  EXPECT_EQ(Fake.Files["LOG.TXT"], "oldNEW\r\n\x1a");

  // A file read is left as it was.
  Fake.Writes.clear();
  Fake.Files["UTIL.BBS"] = "line\r\n";
  EXPECT_EQ(ReadAllLines("UTIL.BBS"), std::vector<std::string>{"line"});
  EXPECT_TRUE(Fake.Writes.empty());
  EXPECT_EQ(Fake.Files["UTIL.BBS"], "line\r\n");
}

TEST_F(SharedTextTest, FailedStepsReturnTheirErrorAndCloseTheHandle) {
  // The block read of an append, its cutting write, and that write on a
  // handle AccessMode opened read only.
  struct {
    const char* What;
    std::deque<DosError>* Script;
    uint8_t Mode;
    DosError Returned;
  } const cases[] = {{"block read", &Fake.ReadResults, 2, 162},
                     {"cutting write", &Fake.WriteResults, 2, 162},
                     {"read-only AccessMode", nullptr, 0x40, DosAccessDenied}};
  for (const auto& c : cases) {
    SetUp();
    AccessMode = c.Mode;
    Fake.Files["LOG.TXT"] = "abc\x1a";
    if (c.Script != nullptr) *c.Script = {162};
    TextFileBlock f;
    PrepareSharedText(f, "LOG.TXT");
    EXPECT_EQ(OpenTextForAppend(f), c.Returned) << c.What;
    EXPECT_EQ(f.FileState, StateClosed) << c.What;
    EXPECT_TRUE(Fake.Open.empty()) << c.What;
    EXPECT_EQ(Fake.Files["LOG.TXT"], "abc\x1a") << c.What;
  }

  // A refused write keeps the waiting bytes and their count.
  SetUp();
  TextFileBlock f;
  AppendToEmpty(f, "OUT.TXT");
  Fake.WriteResults = {DosDiskFull};
  EXPECT_EQ(WriteText(f, std::string(128, 'w')), DosDiskFull);
  EXPECT_EQ(f.NextIndex, 128);
  EXPECT_EQ(CloseText(f), 0) << "the close writes what was waiting";
  EXPECT_EQ(Fake.Files["OUT.TXT"], std::string(128, 'w'));

  // The Ctrl-Z written at close.
  SetUp();
  CtrlZOnClose = true;
  AppendToEmpty(f, "OUT.TXT");
  ASSERT_EQ(WriteText(f, "hi"), 0);
  Fake.WriteResults = {0, DosDiskFull};
  EXPECT_EQ(CloseText(f), DosDiskFull);
  EXPECT_EQ(f.FileState, StateClosed);
  EXPECT_TRUE(Fake.Open.empty());
  EXPECT_EQ(Fake.Files["OUT.TXT"], "hi");
}

}  // namespace
