// PALVORN.CFG: lines 1 to 4 by position (name, reserved, data directory,
// reserved), then one area number per line. Read once per run.
#include "config/configuration.h"

#include "console/console.h"
#include "text/text_file.h"
#include "text/text_routines.h"

std::string SystemName;
std::string DataDirectory;
std::vector<int16_t> AreaNumberList;

static void CheckRead(DosError e) {
  if (e != 0) IoErrorReport(e, "read of PALVORN.CFG");
}

static bool StartsWithDigit(const std::string& t) { return !t.empty() && t[0] >= '0' && t[0] <= '9'; }

// An area line is any line whose first character after trimming is a
// digit; the whole of it is the number, 0 when it is not wholly one, and
// its low 16 bits are kept.
static void ReadAreaLines(TextFileBlock& file) {
  AreaNumberList.clear();
  for (;;) {
    bool atEnd = false;
    CheckRead(AtEndOfData(file, &atEnd));
    if (atEnd) return;
    std::string line;
    CheckRead(ReadLine(file, line));
    std::string trimmed = TrimSpaces(line);
    if (!StartsWithDigit(trimmed)) continue;
    if (AreaNumberList.size() == MaxAreaNumbers) {
      ShowFatal("\xFE Too many file areas in PALVORN.CFG!");
    }
    AreaNumberList.push_back(static_cast<int16_t>(TextToInt(trimmed)));
  }
}

void ReadConfiguration() {
  TextFileBlock file;
  AssignText(file, "palvorn.cfg");
  if (OpenTextForInput(file) != 0) ShowFatal("\xFE Error opening file: PALVORN.CFG!");
  std::string lines[4];
  for (std::string& line : lines) CheckRead(ReadLine(file, line));
  SystemName = TitleCase(TrimSpaces(lines[0]));
  DataDirectory = TrimSpaces(lines[2]);
  if ((DataDirectory.empty() || DataDirectory.back() != '\\') &&
      DataDirectory.size() < MaxTextLength) {
    DataDirectory += '\\';
  }
  ReadAreaLines(file);
  if (DosError e = CloseText(file)) IoErrorReport(e, "close of PALVORN.CFG");
}
