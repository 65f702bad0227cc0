// The registry of the run's input files: a file is an input only when both
// its volume and its index are those of one noted, however often it was
// noted. The identities here are far from any real device's numbers, so
// that the files the other tests open never meet them.
#include "platform/common/input_files.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr uint64_t Far = UINT64_MAX - 1000;

TEST(InputFiles, AnInputIsTheFileOfBothNumbersNoted) {
  NoteInputFile({Far, 7});
  NoteInputFile({Far, 7});
  NoteInputFile({Far + 1, 9});
  struct {
    FileIdentity Id;
    bool Input;
  } const cases[] = {
      {{Far, 7}, true},
      {{Far + 1, 9}, true},
      {{Far, 9}, false},      // another file's index, on the first one's volume
      {{Far + 1, 7}, false},  // the first one's index, on another volume
      {{Far + 2, 7}, false},
      {{Far, 8}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsInputFile(c.Id), c.Input) << c.Id.Volume - Far << ", " << c.Id.Index;
  }
}

}  // namespace
