// ReadConfiguration on real palvorn.cfg files in a temporary directory,
// observed through SystemName, DataDirectory and AreaNumberList; its fatal
// ways out run as death tests.
#include "config/configuration.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

// Each table row gives the full bytes of a configuration file and the three results expected from
// it. Check writes the bytes as palvorn.cfg, calls ReadConfiguration and compares the globals it
// sets, so the rows of one test share one directory and one file that is written anew for every
// row. The two fatal cases bypass Check, because ReadConfiguration ends the process there.
struct ConfigCase {
  const char* What;
  std::string Bytes;
  std::string Name;
  std::string Directory;
  // Signed 16-bit values, so an area line of 40000 is expected here as 40000 - 65536 = -25536.
  std::vector<int16_t> Areas;
};

// The lines joined, each ended by the given line end.
std::string Lines(std::initializer_list<std::string> lines, const std::string& end = "\r\n") {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + end;
  return bytes;
}

// The four fixed lines, then the area lines.
std::string Config(const std::string& name, const std::string& directory,
                   std::initializer_list<std::string> areaLines) {
  return Lines({name, "", directory, ""}) + Lines(areaLines);
}

class ReadConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = EnterTempDir(); }
  void TearDown() override { LeaveTempDir(dir_); }

  void Check(const std::vector<ConfigCase>& cases) {
    for (const ConfigCase& c : cases) {
      // Values no case expects: a result that ReadConfiguration left alone, or a list it appended
      // to without emptying it first, would fail the comparison.
      SystemName = "stale";
      DataDirectory = "stale";
      AreaNumberList = {999};
      WriteFile("palvorn.cfg", c.Bytes);
      ReadConfiguration();
      // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and What tells
      // which row failed.
      EXPECT_EQ(SystemName, c.Name) << c.What;
      EXPECT_EQ(DataDirectory, c.Directory) << c.What;
      EXPECT_EQ(AreaNumberList, c.Areas) << c.What;
    }
  }

  TempDir dir_;
};

TEST_F(ReadConfigurationTest, NameIsTrimmedAndTitleCased) {
  // Capitals inside a word are lowered too. In "3-d" the word begins at the digit, so the d behind
  // the hyphen stays small.
  Check({{"mixed case", Config("  the harbour LIGHTS  ", "D", {}), "The Harbour Lights", "D\\", {}},
         {"word starts at a digit", Config("3-d world", "D", {}), "3-d World", "D\\", {}},
         {"all spaces", Config("    ", "D", {}), "", "D\\", {}},
         {"cut at 255", Config(std::string(300, 'x'), "D", {}),
          "X" + std::string(254, 'x'), "D\\", {}}});
}

TEST_F(ReadConfigurationTest, DataDirectoryEndsWithOneBackslash) {
  Check({{"plain", Config("n", "C:\\HOST\\DATA", {}), "N", "C:\\HOST\\DATA\\", {}},
         {"trailing backslash", Config("n", "C:\\HOST\\DATA\\", {}), "N", "C:\\HOST\\DATA\\", {}},
         {"trimmed", Config("n", "   C:\\HOST   ", {}), "N", "C:\\HOST\\", {}},
         {"drive only", Config("n", "C:", {}), "N", "C:\\", {}},
         {"empty", Config("n", "", {}), "N", "\\", {}},
         {"spaces only", Config("n", "     ", {}), "N", "\\", {}},
         // A full-length text cannot grow; a longer line is cut to it first.
         {"255 characters", Config("n", std::string(255, 'D'), {}), "N", std::string(255, 'D'), {}},
         {"300 characters", Config("n", std::string(300, 'D'), {}), "N", std::string(255, 'D'), {}}});
}

TEST_F(ReadConfigurationTest, AreaLinesAppendTheirLow16Bits) {
  // 70000 - 65536 leaves 4464, and 2147483647 has all low 16 bits set, which is -1. 2147483648
  // does not fit 32 bits and converts to 0. A line that starts with a digit but is no number still
  // adds an entry, a 0.
  Check({{"plain numbers", Config("n", "D", {"7", "  12  ", "0007"}), "N", "D\\", {7, 12, 7}},
         {"not wholly a number", Config("n", "D", {"12 Games", "3.5", "5x"}), "N", "D\\", {0, 0, 0}},
         {"wrapping", Config("n", "D", {"70000", "40000", "2147483647", "2147483648", "65536"}),
          "N", "D\\", {4464, -25536, -1, 0, 0}},
         {"largest and smallest 16-bit", Config("n", "D", {"32767", "32768", "65535"}), "N", "D\\",
          {32767, -32768, -1}},
         {"repeats stay", Config("n", "D", {"3", "3", "1", "3"}), "N", "D\\", {3, 3, 1, 3}}});
}

TEST_F(ReadConfigurationTest, LinesNotStartingWithADigitAreIgnored) {
  // The first character after the spaces decides. A tab is not trimmed, so "\t7" is ignored, as
  // are the signed and hexadecimal forms.
  Check({{"ignored between areas",
          Config("n", "D", {"1", "+5", "-5", "$1F", "; remark", "Games", "\t7", "   ", "", "2"}), "N",
          "D\\", {1, 2}},
         {"only ignored lines", Config("n", "D", {"", "", "x", "  ", "\t"}), "N", "D\\", {}},
         {"no area lines", Config("n", "D", {}), "N", "D\\", {}}});
}

// Lines 1 to 4 count by position, empty ones included; CR, LF and CR LF
// all end a line, mixed in one file too.
TEST_F(ReadConfigurationTest, EveryLineEndEndsALine) {
  Check({{"CR LF", Lines({"a b", "x", "DIR", "y", "1", "", "2"}), "A B", "DIR\\", {1, 2}},
         {"CR only", Lines({"a b", "x", "DIR", "y", "1", "", "2"}, "\r"), "A B", "DIR\\", {1, 2}},
         {"LF only", Lines({"a b", "x", "DIR", "y", "1", "", "2"}, "\n"), "A B", "DIR\\", {1, 2}},
         {"LF only, empty fixed lines", Lines({"", "", "DIR", "", "", "7"}, "\n"), "", "DIR\\", {7}},
         {"mixed", "a\r\n\rDIR\n\r\n5\n\r\r\n6\r", "A", "DIR\\", {5, 6}},
         {"LF CR is two line ends", "a\n\rDIR\n\n9\n", "A", "DIR\\", {9}}});
}

TEST_F(ReadConfigurationTest, DataEndsAtCtrlZOrTheFileEnd) {
  // Text before the Ctrl-Z still counts as a line. The literals are split after \x1A because a hex
  // escape takes in every hex digit that follows, such as the 2.
  Check({{"Ctrl-Z between lines", Config("n", "D", {"5"}) + "\x1A" + Lines({"6", "7"}), "N", "D\\", {5}},
         {"Ctrl-Z inside an area line", Config("n", "D", {"5"}) + "1\x1A" + "2\r\n8\r\n", "N", "D\\",
          {5, 1}},
         {"Ctrl-Z in line 1", "ab\x1A" + Lines({"c", "", "DIR", "", "4"}), "Ab", "\\", {}},
         {"last line without line end", Config("n", "D", {"5"}) + "9", "N", "D\\", {5, 9}},
         {"last line of spaces and digits", Config("n", "D", {}) + "  42  ", "N", "D\\", {42}},
         {"line 4 missing", Lines({"n", "", "DIR"}), "N", "DIR\\", {}},
         {"line 3 missing", Lines({"n", ""}), "N", "\\", {}},
         {"line 3 without line end", "n\r\n\r\nDIR", "N", "DIR\\", {}},
         {"empty file", "", "", "\\", {}}});
}

// An area line is cut to 255 characters before it is trimmed and
// converted, and the rest of it never becomes a line of its own.
TEST_F(ReadConfigurationTest, LongAreaLineIsCutTo255First) {
  // In the first row the x is character 256; trimming before the cut would keep it and turn the 7
  // into 0. In the second, the 1 is character 255 and the 2 is lost.
  Check({{"text past 255 dropped", Config("n", "D", {"7" + std::string(254, ' ') + "x", "8"}), "N",
          "D\\", {7, 8}},
         {"digits past 255 dropped", Config("n", "D", {std::string(254, ' ') + "12"}), "N", "D\\", {1}},
         {"long line 1 does not spill", Lines({std::string(256, 'a') + "9", "", "DIR", "", "3"}),
          "A" + std::string(254, 'a'), "DIR\\", {3}}});
}

TEST_F(ReadConfigurationTest, AcceptsExactly150AreaLines) {
  std::string bytes = Config("n", "D", {});
  std::vector<int16_t> expected;
  for (int16_t n = 1; n <= 150; ++n) {
    bytes += std::to_string(n) + "\r\nGames\r\n\r\n";  // ignored lines do not count
    expected.push_back(n);
  }
  Check({{"150 area lines", bytes, "N", "D\\", expected}});
}

TEST_F(ReadConfigurationTest, EndsTheRunOn151AreaLines) {
  std::string bytes = Config("n", "D", {});
  // The same number each time: repeats count towards the limit of 150.
  for (int n = 1; n <= 151; ++n) bytes += "1\r\n";
  WriteFile("palvorn.cfg", bytes);
  // The call runs in a child process, whose exit code and standard error output are matched, so
  // the test program itself goes on.
  EXPECT_EXIT(ReadConfiguration(), ::testing::ExitedWithCode(1),
              "Too many file areas in PALVORN\\.CFG!");
}

TEST_F(ReadConfigurationTest, EndsTheRunWhenTheFileIsMissing) {
  // No file is written first; the test needs a directory that starts without palvorn.cfg.
  EXPECT_EXIT(ReadConfiguration(), ::testing::ExitedWithCode(1),
              "Error opening file: PALVORN\\.CFG!");
}

}  // namespace
