// The makers' short names, each rule as its maker applies it (Wine 8's
// ntdll, Samba 4's two mangling methods, DOSBox 0.74's drive cache),
// written from their descriptions; each is checked against the maker's
// own output in the tests.
#include "platform/short_names.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/ascii_case.h"

// The digits of each maker's hashes, which its short names' shapes are
// made of too.
constexpr std::string_view WineHashDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
constexpr std::string_view Base36Digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view Base42Digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_-!@#$%";

// ---- Characters ----------------------------------------------------------------

static bool IsIn(std::string_view set, char32_t c) {
  return c < 0x80 && set.find(static_cast<char>(c)) != std::string_view::npos;
}

// The code points of UTF-8 text; a byte that begins no character is
// U+FFFD, as the makers' converters take it.
static std::vector<char32_t> CodePointsOf(std::string_view text) {
  std::vector<char32_t> points;
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<uint8_t>(text[i]);
    size_t n = b < 0x80             ? 1
               : (b & 0xE0) == 0xC0 ? 2
               : (b & 0xF0) == 0xE0 ? 3
               : (b & 0xF8) == 0xF0 ? 4
                                    : 0;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    bool whole = n != 0 && i + n <= text.size();
    for (size_t k = 1; whole && k < n; ++k) {
      auto next = static_cast<uint8_t>(text[i + k]);
      whole = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    points.push_back(whole ? c : 0xFFFD);
    i += whole ? n : 1;
  }
  return points;
}

static void AppendUtf8(std::string* text, char32_t c) {
  if (c < 0x80) {
    *text += static_cast<char>(c);
  } else if (c < 0x800) {
    *text += static_cast<char>(0xC0 | (c >> 6));
    *text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *text += static_cast<char>(0xE0 | (c >> 12));
    *text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *text += static_cast<char>(0xF0 | (c >> 18));
    *text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The simple case pairs of the scripts a host's names are written in:
// Latin (ASCII, Latin-1, Latin Extended-A), Greek and Cyrillic. Other
// characters have no case here.
static char32_t LowerOf(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c == 0x130) return 'i';
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c % 2 == 0 ? c + 1 : c;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 1 ? c + 1 : c;
  if (c == 0x178) return 0xFF;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  return c;
}

static char32_t UpperOf(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
  if (c == 0xFF) return 0x178;
  if (c == 0x131) return 'I';
  if ((c >= 0x101 && c <= 0x137) || (c >= 0x14B && c <= 0x177)) return c % 2 == 1 ? c - 1 : c;
  if ((c >= 0x13A && c <= 0x148) || (c >= 0x17A && c <= 0x17E)) return c % 2 == 0 ? c - 1 : c;
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return c - 32;
  if (c == 0x3C2) return 0x3A3;
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 37;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 63;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}

// UTF-8 text with every character in upper case, as Samba upper-cases a
// name (a character may change its length).
static std::string UpperUtf8(std::string_view text) {
  std::string upper;
  for (char32_t c : CodePointsOf(text)) AppendUtf8(&upper, UpperOf(c));
  return upper;
}

// ---- Settings ------------------------------------------------------------------

ShortNameMakers ShortNameMakersNamed(std::string_view setting) {
  std::string name = AsciiUpperCase(setting);
  ShortNameMakers makers;
  auto only = [&makers](std::initializer_list<ShortNameMaker> chosen) {
    for (bool& tried : makers.Tried) tried = false;
    for (ShortNameMaker m : chosen) makers.Tried[static_cast<size_t>(m)] = true;
  };
  if (name == "DOSBOX") only({ShortNameMaker::DosBox});
  if (name == "WINE") only({ShortNameMaker::Wine});
  if (name == "SAMBA") only({ShortNameMaker::SambaHash2, ShortNameMaker::SambaHash});
  return makers;
}

ShortNameMakers ShortNameMakersOfDrive(char drive) {
  std::string variable = "PALVORN_ALIASES_";
  variable += drive;
  const char* setting = drive != 0 ? std::getenv(variable.c_str()) : nullptr;
  if (setting == nullptr || *setting == 0) setting = std::getenv("PALVORN_ALIASES");
  return ShortNameMakersNamed(setting != nullptr ? setting : "");
}

// ---- Wine ----------------------------------------------------------------------
//
// Wine shows a short name for every name that is not already a legal
// 8.3 name in its eyes (at most 8 + 3 ASCII characters, one dot at most,
// none first, nothing DOS refuses). The short name is the first four
// characters before the extension's dot (a character DOS refuses in a
// short name, non-ASCII, a dot or a '~' each become '_'), padded with '~'
// to five, then three characters of a 16-bit hash of the whole name
// without regard to case, then the dot and the first three characters of
// the extension (the last dot that is neither first nor last), refused
// ones again '_'; all in upper case.

// The characters Wine refuses in a DOS name; and in a short name also '~' and '.'.
constexpr std::string_view WineRefused = "*?<>|\"+=,;[] :/\\";

static bool WineRefusesInShortName(char16_t c) {
  return c > 0x7F || IsIn(WineRefused, c) || c == '~' || c == '.';
}

static std::u16string Utf16Of(std::string_view name) {
  std::u16string units;
  for (char32_t c : CodePointsOf(name)) {
    if (c < 0x10000) {
      units += static_cast<char16_t>(c);
    } else {
      units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return units;
}

static bool IsWineDosName(const std::u16string& name) {
  if (name.size() > 12) return false;
  if (!name.empty() && name[0] == '.') return name == u"." || name == u"..";
  size_t dot = std::u16string::npos;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] > 0x7F || IsIn(WineRefused, name[i])) return false;
    if (name[i] == '.') {
      if (dot != std::u16string::npos) return false;
      dot = i;
    }
  }
  if (dot == std::u16string::npos) return name.size() <= 8;
  return dot <= 8 && name.size() - dot > 1 && name.size() - dot < 5;
}

static uint16_t WineHash(const std::u16string& name) {
  auto lower = [](char16_t c) { return static_cast<uint32_t>(static_cast<char16_t>(LowerOf(c))); };
  uint32_t hash = 0xBEEF;
  for (size_t i = 0; i + 1 < name.size(); ++i) {
    hash = ((hash << 3) ^ (hash >> 5) ^ lower(name[i]) ^ (lower(name[i + 1]) << 8)) & 0xFFFF;
  }
  hash = ((hash << 3) ^ (hash >> 5) ^ lower(name.back())) & 0xFFFF;
  return static_cast<uint16_t>(hash);
}

std::string WineShortName(std::string_view name) {
  std::u16string wide = Utf16Of(name);
  if (wide.empty() || IsWineDosName(wide)) return "";
  size_t ext = std::u16string::npos;
  for (size_t i = 1; i + 1 < wide.size(); ++i) {
    if (wide[i] == '.') ext = i;
  }
  std::string shortName;
  for (size_t i = 0; i < wide.size() && i != ext && shortName.size() < 4; ++i) {
    shortName += WineRefusesInShortName(wide[i]) ? '_' : static_cast<char>(wide[i]);
  }
  shortName.append(5 - shortName.size(), '~');
  uint16_t hash = WineHash(wide);
  for (int shift : {10, 5, 0}) shortName += WineHashDigits[(hash >> shift) & 0x1F];
  if (ext != std::u16string::npos) {
    shortName += '.';
    for (size_t i = ext + 1; i < wide.size() && i <= ext + 3; ++i) {
      shortName += WineRefusesInShortName(wide[i]) ? '_' : static_cast<char>(wide[i]);
    }
  }
  return AsciiUpperCase(shortName);
}

// ---- Samba ---------------------------------------------------------------------
//
// Samba shows a name as it is where it is a DOS name by the method's own
// test, and otherwise a mangled name made from the name alone: the long
// name of a name Windows refuses (a trailing dot or blank, a device's
// name, a character Windows refuses), and the short name of every other.

// A device's name before the first dot (or the whole name), in any case.
static bool IsSambaDevice(std::string_view base, bool clock) {
  std::string upper = AsciiUpperCase(base);
  for (std::string_view device :
       {"AUX", "CON", "NUL", "PRN", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3"}) {
    if (upper == device) return true;
  }
  return upper == (clock ? "CLOCK$" : "LOCK$");
}

// Characters Windows refuses in any name: control bytes and these.
static bool SambaRefuses(char32_t c) { return c < 0x20 || IsIn("*\\/?<>|\":", c); }

// A name Windows takes as a long name: nothing it refuses, no trailing
// dot (but "." and "..") and no trailing blank.
static bool IsSambaLongName(std::string_view name) {
  if (name == "." || name == "..") return true;
  for (char32_t c : CodePointsOf(name)) {
    if (SambaRefuses(c)) return false;
  }
  return !name.empty() && name.back() != '.' && name.back() != ' ';
}

// hash2: a name is a DOS name with at most 8 + 3 bytes, one dot at most
// (not without an extension), and only printable ASCII but the blank and
// + , [ ] ; = (and what Windows refuses). A mangled name is the name's
// first character (upper case; '_' unless a letter, a digit or _ - $ ~),
// five base-36 characters, '~' and a sixth, of a 31-bit FNV-1 hash of
// the upper-case name up to its extension's dot, then the extension in
// upper case where it has one to three letters, digits or _ - $ ~.

static bool IsHash2Letter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         c == '-' || c == '$' || c == '~';
}

static bool IsHash2DosName(std::string_view name) {
  if (name == "." || name == "..") return true;
  if (name.size() > 12) return false;
  size_t dot = name.find('.');
  if (dot == std::string_view::npos) {
    if (name.size() > 8) return false;
  } else if (dot > 8 || name.size() - dot - 1 > 3 || name.size() - dot - 1 == 0 ||
             name.find('.', dot + 1) != std::string_view::npos) {
    return false;
  }
  for (char c : name) {
    auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte > 0x7E || IsIn("*\\/?<>|\": +,[];=", byte)) return false;
  }
  return true;
}

static uint32_t Hash2Hash(std::string_view prefix) {
  std::string upper = UpperUtf8(prefix.substr(0, 255));
  uint32_t value = 0xA6B93095;
  for (char c : upper) {
    value *= 0x01000193;
    value ^= static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  }
  return value & 0x7FFFFFFF;
}

std::string SambaHash2ShortName(std::string_view name) {
  size_t dotAt = name.find('.');
  bool device = IsSambaDevice(name.substr(0, dotAt), false);
  if (name.empty() || (!device && IsSambaLongName(name) && IsHash2DosName(name))) return "";
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string_view ext = name.substr(dot + 1);
    bool kept = !ext.empty() && ext.size() <= 3;
    for (char c : ext.substr(0, 3)) kept = kept && IsHash2Letter(c);
    if (!kept) dot = std::string_view::npos;
  }
  uint32_t hash = Hash2Hash(name.substr(0, dot));
  std::string shortName(8, '~');
  shortName[0] = IsHash2Letter(name[0]) ? AsciiUpper(name[0]) : '_';
  shortName[7] = Base36Digits[hash % 36];
  for (size_t i = 5; i >= 1; --i) {
    hash /= 36;
    shortName[i] = Base36Digits[hash % 36];
  }
  if (dot != std::string_view::npos) shortName += "." + AsciiUpperCase(name.substr(dot + 1));
  return shortName;
}

// hash: a name is a DOS name with at most 8 + 3 characters, not first a
// dot, one dot at most, none of the characters a DOS name may not hold
// (the blank, " * / < > ? \ | and, beyond ASCII, most that code page 850
// lacks). A mangled name is up to five of the upper-case name's letters,
// digits and _ - ! @ # $ % before its last dot, '~', two characters of a
// base-42 checksum (Jenkins' one-at-a-time lookup3 hash of the name as
// given, without its extension where that is one to three characters
// none in upper case), then a dot and the first three characters after
// the last dot (dots left out), upper case; "___" for a name whose only
// dot is first.

static bool IsHashDosCharacter(char32_t c) {
  if (c < 0x80) return c >= 0x20 && !IsIn(" \"*/<>?\\|", c);
  if (c > 0xFF) return false;
  return !(c >= 0x81 && c <= 0xA0) && c != 0xA4 && !(c >= 0xBC && c <= 0xBF);
}

static bool IsHashDosName(std::string_view name) {
  std::vector<char32_t> points = CodePointsOf(name);
  if (name == "." || name == "..") return true;
  if (points.empty() || points.size() > 12 || points[0] == '.') return false;
  for (char32_t c : points) {
    if (!IsHashDosCharacter(c)) return false;
  }
  size_t dot = name.rfind('.');
  size_t extLength = dot == std::string_view::npos ? 0 : CodePointsOf(name.substr(dot + 1)).size();
  std::string_view prefix = extLength >= 1 && extLength <= 3 ? name.substr(0, dot) : name;
  size_t prefixLength = CodePointsOf(prefix).size();
  return prefix.find('.') == std::string_view::npos && prefixLength >= 1 && prefixLength <= 8;
}

// A name Samba's hash method must mangle even as a long name: one Windows
// refuses, or a device's name.
static bool HashMustMangle(std::string_view name) {
  return !IsSambaLongName(name) || IsSambaDevice(name.substr(0, name.find('.')), true);
}

static uint32_t Rotated(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

// clang-format off
static void Mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= c; a ^= Rotated(c, 4);  c += b;
  b -= a; b ^= Rotated(a, 6);  a += c;
  c -= b; c ^= Rotated(b, 8);  b += a;
  a -= c; a ^= Rotated(c, 16); c += b;
  b -= a; b ^= Rotated(a, 19); a += c;
  c -= b; c ^= Rotated(b, 4);  b += a;
}

static void Final(uint32_t& a, uint32_t& b, uint32_t& c) {
  c ^= b; c -= Rotated(b, 14);
  a ^= c; a -= Rotated(c, 11);
  b ^= a; b -= Rotated(a, 25);
  c ^= b; c -= Rotated(b, 16);
  a ^= c; a -= Rotated(c, 4);
  b ^= a; b -= Rotated(a, 14);
  c ^= b; c -= Rotated(b, 24);
}
// clang-format on

// Bob Jenkins' lookup3 hash of bytes (little-endian words), initial value 0.
static uint32_t Lookup3(std::string_view key) {
  uint32_t a, b, c;
  a = b = c = 0xDEADBEEF + static_cast<uint32_t>(key.size());
  auto word = [&key](size_t at, size_t n) {
    uint32_t w = 0;
    for (size_t i = 0; i < n && at + i < key.size(); ++i) {
      w |= static_cast<uint32_t>(static_cast<uint8_t>(key[at + i])) << (8 * i);
    }
    return w;
  };
  size_t at = 0;
  for (; key.size() - at > 12; at += 12) {
    a += word(at, 4);
    b += word(at + 4, 4);
    c += word(at + 8, 4);
    Mix(a, b, c);
  }
  if (key.size() == at) return c;
  a += word(at, 4);
  b += word(at + 4, 4);
  c += word(at + 8, 4);
  Final(a, b, c);
  return c;
}

static bool HasUpper(std::string_view text) {
  for (char32_t c : CodePointsOf(text)) {
    if (LowerOf(c) != c) return true;
  }
  return false;
}

std::string SambaHashShortName(std::string_view name) {
  if (name.empty() || (!HashMustMangle(name) && IsHashDosName(name))) return "";
  size_t dot = name.rfind('.');
  std::string_view summed = name;
  if (dot != std::string_view::npos && name.size() - dot - 1 < 4 && dot + 1 < name.size() &&
      !HasUpper(name.substr(dot + 1))) {
    summed = name.substr(0, dot);
  }
  // The checksum is a C int taken modulo 42 * 42 as a 64-bit size.
  auto sum = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(Lookup3(summed))));
  auto csum = static_cast<size_t>(sum % (42 * 42));
  std::string upper = UpperUtf8(name);
  size_t upperDot = upper.rfind('.');
  std::string ext;
  if (upperDot == 0) {
    ext = "___";
  } else if (upperDot != std::string::npos) {
    for (size_t i = upperDot + 1; i < upper.size() && ext.size() < 3; ++i) {
      if (upper[i] != '.') ext += upper[i];
    }
    upper.resize(upperDot);
  }
  std::string shortName;
  for (char c : upper) {
    if (shortName.size() < 5 && Base42Digits.find(c) != std::string_view::npos) shortName += c;
  }
  shortName += '~';
  shortName += Base42Digits[csum / 42];
  shortName += Base42Digits[csum % 42];
  if (!ext.empty()) shortName += "." + ext;
  return shortName;
}

// ---- DOSBox --------------------------------------------------------------------
//
// DOSBox upper-cases a name (ASCII only) and leaves out its blanks; where
// the part from its first dot is over four characters (an extension over
// three, or more dots), it also leaves out leading dots. Such a name, or
// one with blanks, or with over 8 characters before its first dot, is
// numbered: STEM~N and, where the name has a dot, the first three
// characters after its last one, STEM the first characters before the
// first dot, as many as leave room for '~' and N in eight. Any other name
// is shown as it is, without a trailing dot; a second one shown so (a
// case twin) is numbered too. N counts the names DOSBox numbered with
// that stem, in the order it read them.

DosBoxForm DosBoxFormOf(std::string_view name) {
  DosBoxForm f;
  for (char c : name) {
    if (c != ' ') f.Name += AsciiUpper(c);
  }
  f.Numbered = f.Name.size() != name.size();
  size_t dot = f.Name.find('.');
  if (dot != std::string::npos && f.Name.size() - dot > 4) {
    f.Name.erase(0, f.Name.find_first_not_of('.'));
    f.Numbered = true;
    dot = f.Name.find('.');
  }
  f.BeforeDot = dot == std::string::npos ? f.Name.size() : dot;
  f.Numbered = f.Numbered || f.BeforeDot > 8;
  f.Plain = f.Name;
  if (!f.Plain.empty() && f.Plain.back() == '.') f.Plain.pop_back();
  return f;
}

std::string DosBoxNumberedName(const DosBoxForm& f, uint32_t number) {
  std::string tail = "~" + std::to_string(number);
  std::string shortName = f.Name.substr(0, std::min(f.BeforeDot, 8 - tail.size())) + tail;
  size_t last = f.Name.rfind('.');
  if (f.BeforeDot < f.Name.size() && last != std::string::npos) {
    shortName += f.Name.substr(last, 4);
  }
  if (shortName.back() == '.') shortName.pop_back();
  return shortName;
}

// ---- Shapes --------------------------------------------------------------------

static bool AllOf(std::string_view text, std::string_view set) {
  return text.find_first_not_of(set) == std::string_view::npos;
}

bool HasShapeOf(ShortNameMaker maker, std::string_view shortName) {
  std::string_view stem = shortName.substr(0, shortName.find('.'));
  constexpr std::string_view digits = "0123456789";
  switch (maker) {
    case ShortNameMaker::Wine:
      return stem.size() == 8 && stem[4] == '~' && AllOf(stem.substr(5), WineHashDigits);
    case ShortNameMaker::SambaHash2:
      return stem.size() == 8 && stem[6] == '~' && AllOf(stem.substr(1, 5), Base36Digits) &&
             AllOf(stem.substr(7), Base36Digits);
    case ShortNameMaker::SambaHash:
      return stem.size() >= 3 && stem[stem.size() - 3] == '~' &&
             AllOf(stem.substr(stem.size() - 2), Base42Digits);
    case ShortNameMaker::DosBox: {
      size_t tilde = stem.rfind('~');
      return tilde != std::string_view::npos && tilde > 0 && tilde + 1 < stem.size() &&
             stem[tilde + 1] != '0' && AllOf(stem.substr(tilde + 1), digits);
    }
    case ShortNameMaker::Count:
      break;
  }
  return false;
}
