// Text between code page 437, palvorn's character set, and what Linux
// hands over and keeps: the locale's codeset and UTF-8 file names.
#pragma once

#include <string>
#include <string_view>

// True when the user's locale (LC_ALL, LC_CTYPE, LANG) has UTF-8 as its
// codeset. Leaves the process in the C locale.
bool LocaleIsUtf8();
// Code page 437 bytes as UTF-8, the form Linux file names take.
std::string Utf8FromCodePage437(std::string_view text);
// UTF-8 as code page 437 bytes; a character the code page lacks, or a
// byte that is not UTF-8, becomes '?'.
std::string CodePage437FromUtf8(std::string_view text);
