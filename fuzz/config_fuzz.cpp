// Fuzz target: ReadConfiguration on arbitrary PALVORN.CFG bytes, checked
// against the file's rules written out plainly (lines 1 to 4 by position,
// then an area number per line that starts with a digit).
//
// The reader ends the process on its fatal paths. An unreadable file
// cannot happen here, so the only one is a 151st area line; the input is
// cut just before it, which keeps the full 150 in play. Any other exit is
// reported by libFuzzer as a crash, and is one.
#include <cstdint>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "fuzz_support.h"
#include "support/temp_dir.h"
#include "text/text_routines.h"

static bool IsAreaLine(const std::string& line) {
  std::string trimmed = TrimSpaces(line.substr(0, MaxTextLength));
  return !trimmed.empty() && trimmed[0] >= '0' && trimmed[0] <= '9';
}

// The input up to the start of its 151st area line.
static std::string_view WithAtMost150Areas(std::string_view data) {
  std::vector<size_t> starts;
  std::vector<std::string> lines = SplitTextLines(data, &starts);
  size_t areas = 0;
  for (size_t i = 4; i < lines.size(); ++i) {
    if (IsAreaLine(lines[i]) && ++areas > MaxAreaNumbers) return data.substr(0, starts[i]);
  }
  return data;
}

struct Expected {
  std::string SystemName, DataDirectory;
  std::vector<int16_t> Areas;
};

static Expected ExpectedFrom(std::string_view data) {
  std::vector<std::string> lines = SplitTextLines(data);
  lines.resize(std::max<size_t>(lines.size(), 4));
  for (std::string& line : lines) line = line.substr(0, MaxTextLength);
  Expected e;
  e.SystemName = TitleCase(TrimSpaces(lines[0]));
  e.DataDirectory = TrimSpaces(lines[2]);
  if (e.DataDirectory.size() < MaxTextLength &&
      (e.DataDirectory.empty() || e.DataDirectory.back() != '\\')) {
    e.DataDirectory += '\\';
  }
  for (size_t i = 4; i < lines.size(); ++i) {
    if (IsAreaLine(lines[i]))
      e.Areas.push_back(static_cast<int16_t>(TextToInt(TrimSpaces(lines[i]))));
  }
  return e;
}

static std::string AsBytes(const std::vector<int16_t>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(int16_t));
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeScratchDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view data = WithAtMost150Areas({reinterpret_cast<const char*>(bytes), size});
  EnterScratchDirectory();
  WriteFile("palvorn.cfg", std::string(data));
  ReadConfiguration();
  LeaveScratchDirectory();
  Expected e = ExpectedFrom(data);
  FuzzCheck(SystemName == e.SystemName, "SystemName", SystemName, e.SystemName);
  FuzzCheck(DataDirectory == e.DataDirectory, "DataDirectory", DataDirectory, e.DataDirectory);
  FuzzCheck(AreaNumberList == e.Areas, "AreaNumberList", AsBytes(AreaNumberList), AsBytes(e.Areas));
  return 0;
}
