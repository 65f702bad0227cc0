// The values of one run that several parts share: the totals the area scan
// adds to and the summary prints, and the master list with its name. The
// driver owns them (driver.cpp defines them); the area scan and the list
// layout update them and write to the list.
#pragma once

#include <cstdint>
#include <string>

#include "text/text_file.h"

struct RunTotals {
  int32_t AreaCount = 0;       // configured areas processed
  int32_t CdRomAreaCount = 0;  // of them, areas on CD-ROM
  int32_t OverallFileCount = 0;
  int64_t OverallByteTotal = 0;
};

extern RunTotals Totals;
extern std::string ListFileName;
extern TextFileBlock MasterList;
