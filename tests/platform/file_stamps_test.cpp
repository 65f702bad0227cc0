// A file's stamp on real files: a file still holding blocks beyond its
// end is being cut; a file that holds about its size is not.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/dos_files.h"
#include "support/temp_dir.h"

namespace {

struct FileStampsTest : testing::Test {
  TempDir Dir;
  void SetUp() override { Dir = EnterTempDir(); }
  void TearDown() override { LeaveTempDir(Dir); }
};

DosFileStamp StampOf(const char* name) {
  DosFileStamp stamp;
  DosHandle handle = 0;
  EXPECT_EQ(DosOpen(name, 0x40, &handle), 0) << name;
  EXPECT_EQ(DosStampFile(handle, &stamp), 0) << name;
  EXPECT_EQ(DosClose(handle), 0);
  return stamp;
}

// Space kept beyond the end (fallocate's KEEP_SIZE) is what a truncation
// leaves for a while: the size already new, the blocks not yet freed.
bool HoldBeyondEnd(const char* name, off_t bytes) {
  int fd = open(name, O_WRONLY);
  bool held = fd >= 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, bytes) == 0;
  if (fd >= 0) close(fd);
  return held;
}

TEST_F(FileStampsTest, CuttingIsSpaceHeldBeyondTheEnd) {
  WriteFile("EMPTY.BBS", "");
  WriteFile("LIST.BBS", std::string(300000, 'x'));
  EXPECT_FALSE(StampOf("EMPTY.BBS").Cutting);
  EXPECT_FALSE(StampOf("LIST.BBS").Cutting);
  WriteFile("CUT.BBS", "");
  WriteFile("SHRUNK.BBS", std::string(120000, 'x'));
  if (!HoldBeyondEnd("CUT.BBS", 4096) || !HoldBeyondEnd("SHRUNK.BBS", 8 << 20)) {
    GTEST_SKIP() << "this file system keeps no space beyond a file's end";
  }
  EXPECT_TRUE(StampOf("CUT.BBS").Cutting);
  EXPECT_TRUE(StampOf("SHRUNK.BBS").Cutting);
}

}  // namespace
