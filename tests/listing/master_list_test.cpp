// The master list's layout routines, writing a real list file in a
// temporary directory through the driver's MasterList; each test compares
// the file's bytes (code page 437, CR LF).
#include "listing/master_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "driver/run_values.h"
#include "platform/dos_files.h"
#include "support/temp_dir.h"

namespace {

// Each test but that of FormatDateLine hands Written a callback; Written points the shared
// MasterList at a fresh OUT.LST, runs the callback while the list is open, closes and commits it,
// and returns what the file holds. The expected side is built from plain string helpers that call
// none of the routines under test, so a wrong margin cannot cancel itself out. The last test
// chains the routines in the order of a whole list, to catch blank lines lost or doubled where
// they meet.
std::string Spaces(size_t n) { return std::string(n, ' '); }
std::string Bar(size_t n) { return std::string(n, '\xCD'); }
std::string Line(const std::string& text) { return text + "\r\n"; }
// The full page width of 80 columns, which is also the width that text is centred in.
const std::string Rule = Line(Bar(80));

// Text drawn with the box characters, as code page 437 bytes with CR LF.
std::string Cp437(std::string text) {
  // Each glyph is three bytes in UTF-8, the first of them E2. None of the six replacement bytes is
  // E2, so a byte already put in place is never taken for the start of another glyph.
  const std::pair<const char*, char> glyphs[] = {{"═", '\xCD'}, {"╔", '\xC9'}, {"╗", '\xBB'},
                                                 {"║", '\xBA'}, {"╚", '\xC8'}, {"╝", '\xBC'}};
  for (const auto& [utf8, byte] : glyphs) {
    // The search goes on at + 1 because the glyph just found is now one byte: two bars shrink from
    // six bytes to four, and the second is then found at 1.
    for (size_t at = text.find(utf8); at != std::string::npos; at = text.find(utf8, at + 1)) {
      text.replace(at, std::string(utf8).size(), 1, byte);
    }
  }
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crlf;
}

// The bytes a list holds after the given writes.
std::string Written(const std::function<void()>& writes) {
  // Entered before anything is opened, since OUT.LST is a relative name.
  TempDir dir = EnterTempDir();
  ListFileName = "OUT.LST";
  AssignText(MasterList, ListFileName);
  // Remains the result when the open fails, so that a list never opened differs from an empty one.
  std::string bytes = "(not written)";
  if (OpenTextForOutput(MasterList) == 0) {
    writes();
    // The order matters: the fresh list takes its name only at the commit, which needs the
    // finished file, and the read comes after both. These are EXPECT and not ASSERT because a
    // fatal assertion cannot return from a function with a result, and the directory must still be
    // left.
    EXPECT_EQ(CloseText(MasterList), 0);
    EXPECT_EQ(DosCommitReplacement(), 0);
    bytes = ReadFile("OUT.LST");
  }
  LeaveTempDir(dir);
  return bytes;
}

TEST(WriteRule, EightyRuleCharacters) {
  EXPECT_EQ(Written(WriteRule), Rule);
}

TEST(WriteCentred, SpacesByLength) {
  // The margin is 40 less half the length, rounded down: 21 characters give 40 - 10 = 30, the same
  // as 20. From 80 characters on there is no margin, and the text is written whole, not cut.
  const std::pair<size_t, size_t> cases[] = {{0, 40},  {1, 40},  {20, 30}, {21, 30},
                                             {78, 1},  {79, 1},  {80, 0},  {81, 0}};
  for (const auto& [length, spaces] : cases) {
    std::string text(length, 'a');
    EXPECT_EQ(Written([&] { WriteCentred(text); }), Line(Spaces(spaces) + text)) << length;
  }
}

// The box over a name of L characters, its left edge at margin.
std::string Box(size_t margin, const std::string& name) {
  // The box is four columns wider than the name, a frame character and a blank on each side, hence
  // the extra bar at both ends. The last CR LF is the empty line under the box.
  return Rule + Line(Spaces(margin) + "\xC9\xCD" + Bar(name.size()) + "\xCD\xBB") +
         Line(Spaces(margin) + "\xBA " + name + " \xBA") +
         Line(Spaces(margin) + "\xC8\xCD" + Bar(name.size()) + "\xCD\xBC") + "\r\n";
}

TEST(WriteAreaHeading, BoxCentredAsItsWidth) {
  // The margin comes from the box width: 9 letters make 13 columns, and 40 - 6 = 34. A name of 76
  // fills the 80 columns; one of 120 would give 40 - 62 = -22, and the margin stops at 0.
  const std::pair<std::string, size_t> cases[] = {{"", 38},
                                                  {"Utilities", 34},
                                                  {" new  UPLOADS ", 31},  // written as stored
                                                  {std::string(75, 'n'), 1},
                                                  {std::string(76, 'n'), 0},
                                                  {std::string(120, 'n'), 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(Written([&] { WriteAreaHeading(c.first); }), Box(c.second, c.first))
        << c.first.size();
  }
}

TEST(FormatDateLine, TwelveHourClockAndNames) {
  // The fields stand in the order of FormatDateLine's arguments; as all are uint16_t, the compiler
  // would not notice two of them swapped.
  struct DateCase {
    uint16_t Hour, Minute, Year, Month, Day, Weekday;
    const char* Text;
  };
  // Minutes have two digits, hours no leading zero: 13 and 9 read 1:09pm. Hours 0 and 12 both show
  // as 12, told apart by am and pm. The weekday's name follows the argument, from 0 for Sunday to
  // 6 for Saturday, and is not worked out from the date.
  const DateCase cases[] = {
      {16, 5, 1993, 3, 9, 2, "List made: Tuesday, March 9, 1993 at 4:05pm"},
      {0, 0, 1993, 3, 9, 2, "List made: Tuesday, March 9, 1993 at 12:00am"},
      {12, 0, 1993, 3, 9, 2, "List made: Tuesday, March 9, 1993 at 12:00pm"},
      {23, 59, 1993, 3, 9, 2, "List made: Tuesday, March 9, 1993 at 11:59pm"},
      {10, 0, 1993, 3, 9, 2, "List made: Tuesday, March 9, 1993 at 10:00am"},
      {11, 10, 1993, 3, 9, 2, "List made: Tuesday, March 9, 1993 at 11:10am"},
      {13, 9, 1993, 3, 9, 2, "List made: Tuesday, March 9, 1993 at 1:09pm"},
      {1, 5, 2024, 1, 1, 0, "List made: Sunday, January 1, 2024 at 1:05am"},
      {9, 30, 1999, 12, 31, 6, "List made: Saturday, December 31, 1999 at 9:30am"},
      {12, 59, 2000, 2, 29, 1, "List made: Monday, February 29, 2000 at 12:59pm"},
  };
  for (const DateCase& c : cases) {
    EXPECT_EQ(FormatDateLine(c.Hour, c.Minute, c.Year, c.Month, c.Day, c.Weekday), c.Text);
  }
}

TEST(WriteNoFilesLine, OneLine) {
  EXPECT_EQ(Written(WriteNoFilesLine), "No files in this area!\r\n");
}

// The count is plain decimal, the bytes grouped; neither wraps.
TEST(WriteAreaTotals, PlainCountGroupedBytes) {
  struct TotalsCase {
    int32_t Files;
    int64_t Bytes;
    const char* FilesText;
    const char* BytesText;
  };
  // Cut to 32 bits, 4294967296 + 200213 would read 200,213. The minus sign is no digit for the
  // grouping, or -123456 would read -,123,456.
  const TotalsCase cases[] = {{0, 0, "0", "0"},
                              {1234, 1234, "1234", "1,234"},
                              {70000, 5000000000LL, "70000", "5,000,000,000"},
                              {2, 4294967296LL + 200213, "2", "4,295,167,509"},
                              {1, -123456, "1", "-123,456"}};
  for (const TotalsCase& c : cases) {
    EXPECT_EQ(Written([&] { WriteAreaTotals(c.Files, c.Bytes); }),
              "\r\nTotal files in this area: " + std::string(c.FilesText) +
                  "\r\nTotal bytes in this area: " + c.BytesText + "\r\n\r\n")
        << c.Files << " " << c.Bytes;
  }
}

TEST(WriteListSummary, GroupedAndCentred) {
  // The arguments are areas, CD-ROM areas, files and bytes; here the file count is grouped too.
  // Each line is centred with its digits: the first has 23 characters and 40 - 11 = 29 spaces, but
  // with 1,234 it has 27 and starts after 27.
  EXPECT_EQ(Written([] { WriteListSummary(0, 0, 1234, 0); }),
            Rule + Line(Spaces(29) + "Number of file areas: 0") +
                Line(Spaces(25) + "Number of CD-ROM file areas: 0") +
                Line(Spaces(21) + "Overall number of files in list: 1,234") +
                Line(Spaces(27) + "Overall bytes available: 0") + Rule);
  EXPECT_EQ(Written([] { WriteListSummary(1234, 40000, 70000, 4294967296LL); }),
            Rule + Line(Spaces(27) + "Number of file areas: 1,234") +
                Line(Spaces(23) + "Number of CD-ROM file areas: 40,000") +
                Line(Spaces(21) + "Overall number of files in list: 70,000") +
                Line(Spaces(21) + "Overall bytes available: 4,294,967,296") + Rule);
}

// Everything after the heading of a two-area list: one area with copied
// lines, one without a file list.
TEST(MasterListLayout, AreasAndSummaryOfAWholeList) {
  // The drawing begins right after the parenthesis, as a line break there would count as an empty
  // first line.
  std::string expected = Cp437(R"(════════════════════════════════════════════════════════════════════════════════
                                  ╔═══════════╗
                                  ║ Utilities ║
                                  ╚═══════════╝

EDITOR.ZIP     52000  Small full-screen text editor
                      for plain text files
SORTIT.ZIP    148213  Sorts lines of text files

Total files in this area: 2
Total bytes in this area: 200,213

════════════════════════════════════════════════════════════════════════════════
                                 ╔═════════════╗
                                 ║ New Uploads ║
                                 ╚═════════════╝

No files in this area!

Total files in this area: 0
Total bytes in this area: 0

════════════════════════════════════════════════════════════════════════════════
                             Number of file areas: 2
                         Number of CD-ROM file areas: 0
                       Overall number of files in list: 2
                        Overall bytes available: 200,213
════════════════════════════════════════════════════════════════════════════════
)");
  std::string written = Written([] {
    WriteAreaHeading("Utilities");
    for (const char* line : {"EDITOR.ZIP     52000  Small full-screen text editor",
                             "                      for plain text files",
                             "SORTIT.ZIP    148213  Sorts lines of text files"}) {
      // The text goes out without a line end, so each copied line needs the call that follows.
      WriteListText(line);
      WriteListLineEnd();
    }
    // The caller supplies the totals: 52000 + 148213 = 200213 is passed in here and again to the
    // summary, not added up from the lines.
    WriteAreaTotals(2, 200213);
    WriteAreaHeading("New Uploads");
    WriteNoFilesLine();
    WriteAreaTotals(0, 0);
    WriteListSummary(2, 0, 2, 200213);
  });
  EXPECT_EQ(written, expected);
}

}  // namespace
