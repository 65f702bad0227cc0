// Code page 437 and UTF-8 on Linux: every byte of the code page has one
// UTF-8 form and comes back from it; what the code page lacks, and what is
// not UTF-8, becomes '?', so that such a name is refused, never another's.
#include "platform/posix/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CodePage437FromUtf8, EveryByteComesBackFromItsUtf8Form) {
  for (int byte = 0x20; byte < 0x100; ++byte) {
    std::string text(1, static_cast<char>(byte));
    EXPECT_EQ(CodePage437FromUtf8(Utf8FromCodePage437(text)), text) << byte;
  }
}

TEST(CodePage437FromUtf8, WhatTheCodePageLacksIsAQuestionMark) {
  struct {
    std::string Utf8, Bytes;
  } const cases[] = {
      {"éé.lst", "\x82\x82.lst"},
      {"ÉTÉ", "\x90T\x90"},
      {"\xc2\xa0", "\xff"},              // the no-break space
      {"€.lst", "?.lst"},                // not in the code page
      {"\xf0\x9f\x98\x80x", "?x"},       // outside the Basic Multilingual Plane
      {"\xff\xfe", "??"},                // no UTF-8 at all
      {"\xc3", "?"},                     // cut short
      {"\xc3(", "?("},                   // a lead byte without its follower
      {"\xe0\x80\xaf", "?"},             // an overlong '/' is no separator
      {"\xc0\xaf", "??"},
  };
  for (const auto& c : cases) EXPECT_EQ(CodePage437FromUtf8(c.Utf8), c.Bytes) << c.Utf8;
}

}  // namespace
