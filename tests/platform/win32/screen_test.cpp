// The Windows console off a console: standard error on a real file gets
// plain DOS text (code page 437, CR LF, host control bytes as ?), on a pipe
// the plain UTF-8 text of the Linux build with host bytes drawn as glyphs,
// and a failed write is kept. (On a console: the pseudo-terminal
// end-to-end test.)
#include "platform/screen.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "support/temp_dir.h"

namespace {

// Standard error on a file of the test's directory while the test runs.
class Win32ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = EnterTempDir();
    saved_ = GetStdHandle(STD_ERROR_HANDLE);
  }
  void TearDown() override {
    SetStdHandle(STD_ERROR_HANDLE, saved_);
    if (console_ != INVALID_HANDLE_VALUE) CloseHandle(console_);
    LeaveTempDir(dir_);
  }
  void ConsoleOn(DWORD access) {
    console_ = CreateFileW(L"CONSOLE.TXT", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(console_, INVALID_HANDLE_VALUE);
    SetStdHandle(STD_ERROR_HANDLE, console_);
    ScreenStart();
  }
  TempDir dir_;
  HANDLE saved_ = INVALID_HANDLE_VALUE;
  HANDLE console_ = INVALID_HANDLE_VALUE;
};

TEST_F(Win32ScreenTest, PlainTextWithoutSteeringOrColour) {
  ConsoleOn(GENERIC_WRITE);
  EXPECT_FALSE(ScreenIsTerminal());
  ScreenSetColour(12);
  ASSERT_EQ(ScreenWrite("\a\xFE Read error\b\b\r\n"), 0);
  ScreenSetColour(14);
  ASSERT_EQ(ScreenWrite("waiting"), 0);
  EXPECT_EQ(ReadFile("CONSOLE.TXT"), "\xFE Read error\r\n");  // flushed at the line end
  ScreenFinish();
  EXPECT_EQ(ReadFile("CONSOLE.TXT"), "\xFE Read error\r\nwaiting");
}

TEST_F(Win32ScreenTest, HostControlBytesInAFileAreNoControls) {
  ConsoleOn(GENERIC_WRITE);
  ASSERT_EQ(ScreenWriteGlyphs(std::string("\x1B[31m\x07\x0A\x0D\x08\x00\x82\xFF", 12)), 0);
  ScreenFinish();
  EXPECT_EQ(ReadFile("CONSOLE.TXT"), "?[31m?????\x82\xFF");
}

TEST_F(Win32ScreenTest, APipeGetsTheLinuxBuildsTextWithHostBytesAsGlyphs) {
  HANDLE reader = INVALID_HANDLE_VALUE;
  ASSERT_TRUE(CreatePipe(&reader, &console_, nullptr, 0));
  SetStdHandle(STD_ERROR_HANDLE, console_);
  ScreenStart();
  ScreenSetColour(12);
  ASSERT_EQ(ScreenWrite("\a\xFE Read error\b\b\r\n"), 0);
  ASSERT_EQ(ScreenWriteGlyphs(std::string("\x1B[31m\x07\x0A\x0D\x08\x00\xFF", 11)), 0);
  ScreenFinish();
  CloseHandle(console_);
  console_ = INVALID_HANDLE_VALUE;
  std::string shown;
  char piece[256];
  DWORD count = 0;
  while (::ReadFile(reader, piece, sizeof piece, &count, nullptr) && count > 0) {
    shown.append(piece, count);  // until the closed end breaks the pipe
  }
  CloseHandle(reader);
  EXPECT_EQ(shown, "\u25A0 Read error\n\u2190[31m\u2022\u25D9\u266A\u25D8  ");
}

TEST_F(Win32ScreenTest, AFailedWriteIsKept) {
  WriteFile("CONSOLE.TXT", "");
  ConsoleOn(GENERIC_READ);  // a handle that cannot be written
  EXPECT_EQ(ScreenWrite("first\n"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ScreenWrite("second"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ScreenFlush(), ERROR_ACCESS_DENIED);
  ScreenFinish();
  EXPECT_EQ(ReadFile("CONSOLE.TXT"), "");
}

}  // namespace
