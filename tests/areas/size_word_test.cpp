// The size word of an entry line, fed to the scanner and to the size word
// in pieces of every split, against the word cut from the whole line and
// read by TextToInt: a table of traps and a randomized comparison.
#include "areas/size_word.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "text/text_routines.h"

// The word the entry rule names, cut from the whole line: after the first
// space, past the spaces that follow, up to the next space or the end; a
// line without a space is its own word.
static std::string WordOfLine(const std::string& line) {
  size_t p = line.find(' ');
  if (p == std::string::npos) return line;
  size_t i = line.find_first_not_of(' ', p);
  if (i == std::string::npos) return "";
  size_t end = line.find(' ', i);
  return line.substr(i, end == std::string::npos ? std::string::npos : end - i);
}

// The pieces that the cut positions (ascending, repeats allowed: empty
// pieces) make of a line.
static std::vector<std::string_view> Pieces(const std::string& line, const std::vector<size_t>& cuts) {
  std::vector<std::string_view> pieces;
  size_t from = 0;
  for (size_t cut : cuts) {
    pieces.push_back(std::string_view(line).substr(from, cut - from));
    from = cut;
  }
  pieces.push_back(std::string_view(line).substr(from));
  return pieces;
}

// The value after the line has passed in those pieces, through the token
// scanner alone and through the size word (its first 32 bytes at once);
// the two must agree, and the value of both is returned. As in the scan,
// the size word is fed from the first non-empty piece on.
static int32_t FedValue(const std::string& line, const std::vector<size_t>& cuts) {
  std::vector<std::string_view> pieces = Pieces(line, cuts);
  SizeWordScan token;
  SizeWord word;
  bool started = false;
  for (size_t i = 0; i < pieces.size(); ++i) {
    ScanSizeWord(token, pieces[i]);
    started = started || !pieces[i].empty();
    if (started) FeedSizeWord(word, pieces[i], i + 1 == pieces.size());
  }
  int32_t scanned = ScannedSizeWordValue(token);
  if (started) {
    EXPECT_EQ(SizeWordValue(word), scanned) << "size word: [" << line << "]";
  }
  // The whole line at once, from its first 32 bytes, whatever follows it.
  for (const char* after : {"                                ", "12345678901234567890123456789012",
                            "$-x\r\n                    99 ZZZZ"}) {
    std::string padded = line + after;
    int32_t value = 0;
    if (SizeWordInFirst32(padded.data(), line.size(), &value)) {
      EXPECT_EQ(value, scanned) << "first 32 bytes: [" << line << "] then [" << after << "]";
    }
  }
  return scanned;
}

// Whole, one byte at a time, and every cut into two pieces.
static void ExpectEverySplitGives(const std::string& line, int32_t want) {
  EXPECT_EQ(FedValue(line, {}), want) << "whole: [" << line << "]";
  std::vector<size_t> bytes;
  for (size_t i = 1; i < line.size(); ++i) bytes.push_back(i);
  EXPECT_EQ(FedValue(line, bytes), want) << "bytewise: [" << line << "]";
  for (size_t cut = 0; cut <= line.size(); ++cut) {
    EXPECT_EQ(FedValue(line, {cut}), want) << "cut at " << cut << ": [" << line << "]";
  }
}

struct TokenCase {
  std::string Line;
  int32_t Value;
};

TEST(SizeWord, TrapLinesGiveTheWordsValueInAnySplit) {
  const TokenCase cases[] = {
      {"FILE1.ZIP   12345  A description", 12345},
      {"A.ZIP 1,234 thousands comma", 0},
      {"B.ZIP $400 hexadecimal", 1024},
      {"C.ZIP -10 negative", -10},
      {"4096", 4096},              // no space: the line is the word
      {"NAMEONLY.ZIP", 0},
      {"A.ZIP 77", 77},            // the word ends with the line
      {"X   ", 0},                 // only spaces after the first one: empty word
      {"", 0},
      {"\tTAB.ZIP 100 x", 100},    // a tab is not a space
      {"N\t12", 0},                // so this line is one word
      {"N 7\t", 0},                // and this word ends in a tab
      {"N  $  x", 0},
      {"N 00000000000000000000007", 7},
      {"N -0000$10", 0},
      {"N 0$10", 0},
      {"N -$10", -16},
      {"N $0000000001", 1},
      {"N $00000000000000000000FFFFFFFF", -1},
      {"N $80000000", INT32_MIN},
      {"N $100000000", 0},
      {"N $0010000000", 268435456},
      {"N 0x1F", 0},
      {"N +7", 7},
      {"N +-1", 0},
      {"N -0", 0},
      {"N 000000000000000000002147483647", 2147483647},
      {"N 2147483648", 0},
      {"N -2147483647 x", -2147483647},
      {"N -000000000000000000002147483648", 0},
      {"N 99999999999999", 0},     // fourteen digits, fifteen, sixteen
      {"N 999999999999999", 0},
      {"N 9999999999999999", 0},
      {"N " + std::string(1000, '1'), 0},
      {"N " + std::string(1000, '0') + "42 x", 42},
      {"N -$" + std::string(500, '0') + "10", -16},
      {"N " + std::string(1000, '+'), 0},
      {"N " + std::string(14, '0') + "1000000000", 1000000000},  // zeros fill the word's room
      {"N -" + std::string(20, '0') + "$10", 0},                 // zeros, then not a digit
      {"N " + std::string(30, '0') + "x", 0},
      {"N " + std::string(30, '0'), 0},
      {std::string(1000, 'X') + " 55", 55},  // a long first word
      {"L.ZIP" + std::string(300, ' ') + "777 past column 255", 777},
      // Around the first 32 bytes, where the word is found at once, and
      // the eight digits read together.
      {"NAME.EXT                 12345678 description", 12345678},
      {"NAME.EXT                 123456789 description", 123456789},
      {"NAME.EXT                 1234567890 description", 1234567890},
      {"NAME.EXT               1234567a description", 0},
      {"NAME.EXT               1234567/ description", 0},
      {"NAME.EXT               12:4567 description", 0},
      {"NAME.EXT               99999999 description", 99999999},
      {"NAME.EXT               00000000 description", 0},
      {"NAME.EXT              $FFFF desc", 65535},
      {"A 1 " + std::string(40, 'd'), 1},                  // fewer than eight bytes before the end
      {"A 12345 " + std::string(40, 'd'), 12345},
      {std::string(25, 'N') + " 123456 and on", 123456},  // the word ends at byte 32
      {std::string(25, 'N') + " 1234567 and on", 1234567}, // ... and at 33
      {std::string(30, 'N') + " 7 and more", 7},
      {std::string(31, 'N') + " 7 and more", 7},           // the first space is byte 32
      {std::string(32, 'N') + " 7 and more", 7},
      {"N" + std::string(30, ' ') + "5 x", 5},
      {"N" + std::string(31, ' ') + "5 x", 5},
      {std::string(31, 'N') + " ", 0},
      {std::string(31, 'N'), 0},
      {"N " + std::string(29, '1'), 0},  // a line of 31: the whole line is at hand
      {"N 1" + std::string(29, ' '), 1},
      {"N " + std::string(30, '0') + "9", 9},
  };
  for (const TokenCase& c : cases) {
    ASSERT_EQ(TextToInt(WordOfLine(c.Line)), c.Value) << "reference: [" << c.Line << "]";
    ExpectEverySplitGives(c.Line, c.Value);
  }
}

// Where the word lies within the first 32 bytes, or the line is shorter,
// it is read from them at once; where it may go on past them, not.
TEST(SizeWord, TheFirst32BytesAnswerWhereTheWordEndsWithinThem) {
  struct Case {
    std::string Line;
    bool Answered;
  };
  const Case cases[] = {
      {"FILE1.ZIP   12345  A description", true},
      {"A.ZIP 77", true},
      {"4096", true},
      {"", true},
      {"X   ", true},
      {std::string(32, 'N'), true},          // no space, and the line ends at 32
      {std::string(33, 'N'), false},         // no space in the first 32 of more
      {std::string(31, 'N') + " 7", false},  // the word starts at byte 32
      {std::string(20, 'N') + " " + std::string(11, '1'), true},   // ends at 32 with the line
      {std::string(20, 'N') + " " + std::string(12, '1'), false},  // the word goes on past 32
      {"N" + std::string(31, ' ') + "5", false},  // spaces up to byte 32, then more
      {"N" + std::string(31, ' '), true},         // only spaces, to the line's end
  };
  for (const Case& c : cases) {
    std::string padded = c.Line + std::string(32, '9');
    int32_t value = -1;
    EXPECT_EQ(SizeWordInFirst32(padded.data(), c.Line.size(), &value), c.Answered)
        << "[" << c.Line << "]";
    if (c.Answered) {
      EXPECT_EQ(value, TextToInt(WordOfLine(c.Line))) << "[" << c.Line << "]";
    }
  }
}

static size_t Pick(std::mt19937& rng, size_t last) {
  return std::uniform_int_distribution<size_t>(0, last)(rng);
}

static std::string RandomChars(std::mt19937& rng, const std::string& from, size_t most) {
  std::string text;
  for (size_t n = Pick(rng, most); n > 0; --n) text += from[Pick(rng, from.size() - 1)];
  return text;
}

// A word shaped like a number: a sign or two, a '$', a run of leading
// zeros (now and then hundreds), up to eleven digits (near the 32-bit
// limits), and sometimes a stray character behind.
static std::string RandomNumberWord(std::mt19937& rng) {
  std::string word = RandomChars(rng, "+-", Pick(rng, 5) == 0 ? 2 : 1);
  bool hex = Pick(rng, 2) == 0;
  if (hex) word += '$';
  word.append(Pick(rng, 3) == 0 ? Pick(rng, 300) : Pick(rng, 2), '0');
  word += RandomChars(rng, hex ? "0123456789abcdefABCDEF" : "0123456789", hex ? 9 : 11);
  if (Pick(rng, 4) == 0) word += RandomChars(rng, ",.$-gZ\t0", 2);
  return word;
}

// Entry-like lines (a name, spaces, a word, maybe more text; now and then a
// long name or many spaces, so the word lies on either side of byte 32)
// mixed with lines of the characters the number rules turn on in any order.
static std::string RandomLine(std::mt19937& rng) {
  const std::string mix = "    0001799Ffg$$--++,\tZ.";
  if (Pick(rng, 3) == 0) return RandomChars(rng, mix, 30);
  std::string line = RandomChars(rng, "AZ.09\t", Pick(rng, 3) == 0 ? 40 : 12);
  line.append(Pick(rng, 3) == 0 ? Pick(rng, 30) : Pick(rng, 4), ' ');
  line += RandomNumberWord(rng);
  if (Pick(rng, 1) == 0) line += " " + RandomChars(rng, mix, 20);
  return line;
}

static std::vector<size_t> RandomCuts(std::mt19937& rng, size_t length) {
  std::vector<size_t> cuts(Pick(rng, 6));
  for (size_t& cut : cuts) cut = Pick(rng, length);
  std::sort(cuts.begin(), cuts.end());
  return cuts;
}

TEST(SizeWord, RandomLinesAgreeWithTheWordCutFromTheWholeLine) {
  std::mt19937 rng(20240517);
  int valid = 0;
  for (int n = 0; n < 20000; ++n) {
    std::string line = RandomLine(rng);
    int32_t want = TextToInt(WordOfLine(line));
    if (want != 0) ++valid;
    ASSERT_EQ(FedValue(line, RandomCuts(rng, line.size())), want) << "[" << line << "]";
    if (n % 50 == 0) ExpectEverySplitGives(line, want);
  }
  EXPECT_GT(valid, 5000);  // the lines reach the number rules, not only the invalid path
}
