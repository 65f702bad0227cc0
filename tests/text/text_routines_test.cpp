// The text and number routines, from their edge cases.
#include "text/text_routines.h"

#include <gtest/gtest.h>

// Checks the trimming, casing, field and number routines, most of them through tables that pair an
// input with the result expected. No state passes between the tests. The text tables hold plain C
// strings, so an input here ends at its first zero byte.
struct TextCase {
  const char* In;
  const char* Out;
};

TEST(TrimSpaces, RemovesOnlyOuterSpaces) {
  // A tab counts as text: it shields the spaces behind it in "\t  x ", where only the trailing
  // space goes.
  const TextCase cases[] = {{"  a b  ", "a b"}, {"   ", ""}, {"", ""},
                            {"\t  x ", "\t  x"}, {" \t", "\t"}};
  for (const TextCase& c : cases) EXPECT_EQ(TrimSpaces(c.In), c.Out) << c.In;
}

TEST(TitleCase, StartsEveryWordAndLowersTheRest) {
  // Only a space starts a new word. A hyphen does not, and a leading digit uses up the word's
  // first place, so "3-D" becomes "3-d". Doubled spaces stay doubled.
  const TextCase cases[] = {{"the harbour LIGHTS", "The Harbour Lights"},
                            {"ABC-o-MATIC  the  best", "Abc-o-matic  The  Best"},
                            {"mr. o-neil", "Mr. O-neil"},
                            {"3-D WORLD", "3-d World"},
                            {"", ""},
                            {"\x84l\x8E", "\x84l\x8E"},  // code page 437 letters stay
                            {"a\tb", "A\tb"}};           // a tab does not separate words
  for (const TextCase& c : cases) EXPECT_EQ(TitleCase(c.In), c.Out) << c.In;
}

TEST(UpperCase, RaisesOnlyAsciiLetters) {
  const TextCase cases[] = {{"list.txt", "LIST.TXT"}, {"c:\\out_1.lst", "C:\\OUT_1.LST"},
                            {"\x81\x82z", "\x81\x82Z"}};
  for (const TextCase& c : cases) {
    // UpperCase changes its argument in place, so each case works on its own copy of the literal.
    std::string t = c.In;
    UpperCase(t);
    EXPECT_EQ(t, c.Out);
  }
}

TEST(FieldToText, StopsAtZeroOrWidth) {
  const uint8_t empty[4] = {0, 'a', 'b', 0};
  EXPECT_EQ(FieldToText(empty, 4), "");
  const uint8_t stops[5] = {'a', 'b', 0, 'c', 'd'};
  EXPECT_EQ(FieldToText(stops, 5), "ab");
  // With no zero in the field, the width alone ends the text.
  uint8_t full[41];
  for (uint8_t& b : full) b = 'N';
  EXPECT_EQ(FieldToText(full, 41), std::string(41, 'N'));
  // The result is cut at 255 characters, however wide the field.
  uint8_t wide[300];
  for (uint8_t& b : wide) b = 'W';
  EXPECT_EQ(FieldToText(wide, 300).size(), 255u);
}

TEST(IntToText, PlainDecimal) {
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(IntToText(-5), "-5");
  EXPECT_EQ(IntToText(32767), "32767");
  EXPECT_EQ(IntToText(-32768), "-32768");
  EXPECT_EQ(IntToText(1234), "1234");
  EXPECT_EQ(IntToText(2147483647), "2147483647");
}

TEST(GroupThousands, GroupsOfThreeFromTheRight) {
  // INT64_MIN is the edge case: its magnitude, 9,223,372,036,854,775,808, does not fit in an
  // int64_t, so a plain negation would overflow.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0"},           {99, "99"},
      {999, "999"},       {1000, "1,000"},
      {12345, "12,345"},  {65535, "65,535"},
      {123456, "123,456"}, {1234567, "1,234,567"},
      {2147483647, "2,147,483,647"},
      {-1234, "-1,234"},  {-123, "-123"},  // negatives by their digits: no comma after the sign
      {-123456, "-123,456"}, {-2147483648LL, "-2,147,483,648"},
      {4294967296LL, "4,294,967,296"},  // totals pass 32 bits without wrapping
      {INT64_MIN, "-9,223,372,036,854,775,808"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(GroupThousands(value), text) << value;
}

TEST(TextToInt, WholeNumbersOnly) {
  // Text that is no number gives 0, the same as a real zero. Leading spaces are allowed, trailing
  // ones are not. Decimal digits must stay within 2147483647 even after a minus, so "-2147483648"
  // gives 0, while "$" takes any 32-bit pattern: "$80000000" is INT32_MIN and "$FFFFFFFF" is -1.
  const std::pair<const char*, int32_t> cases[] = {
      {"7", 7},          {"0007", 7},        {"  7", 7},        {"7 ", 0},
      {"+7", 7},         {"-0", 0},          {"", 0},           {" ", 0},
      {"+", 0},          {"-", 0},           {"$", 0},          {"12 Games", 0},
      {"3.5", 0},        {"1,234", 0},       {"0x1F", 0},       {"+-1", 0},
      {"$1F", 31},       {"$1f", 31},        {"$0000000001", 1}, {"$100000000", 0},
      {"$FFFFFFFF", -1}, {"$80000000", INT32_MIN}, {"-$10", -16}, {"$400", 1024},
      {"2147483647", 2147483647}, {"2147483648", 0}, {"99999999999", 0},
      {"-2147483647", -2147483647}, {"-2147483648", 0}, {"-10", -10},
      {"4096", 4096},    {"$G", 0},          {"\t7", 0},        {"42949672950", 0}};
  for (const auto& [text, value] : cases) EXPECT_EQ(TextToInt(text), value) << '"' << text << '"';
}
