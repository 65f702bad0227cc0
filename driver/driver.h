// The program driver: the run from banner to completion message, and the
// values it owns for the whole run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "share/text_file.h"

struct RunTotals {
  int32_t AreaCount = 0;       // configured areas processed
  int32_t CdRomAreaCount = 0;  // of them, areas on CD-ROM
  int32_t OverallFileCount = 0;
  int64_t OverallByteTotal = 0;
};

// Owned by the driver; the area scan and the list layout update and print
// the totals and write to the list.
extern RunTotals Totals;
extern std::string ListFileName;
extern TextFileBlock MasterList;

// True when the named file can be opened, for reading, with the current
// AccessMode; an empty name never exists.
bool FileExists(std::string_view name);

// The name rule for the output argument: at most 8 characters before the
// first '.', or in all when there is none.
bool IsValidListName(std::string_view argument);

// The whole run; returns the exit code of a completed run.
int RunPalvorn(int argc, char** argv);
