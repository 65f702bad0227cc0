// The configuration file PALVORN.CFG: the listed system's name, the
// directory of the host's FAREA.DAT, and the area numbers to list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr size_t MaxAreaNumbers = 150;

// Set once by ReadConfiguration, only read afterwards.
extern std::string SystemName;
extern std::string DataDirectory;  // always ends with '\'
extern std::vector<int16_t> AreaNumberList;

// Fills the three values, or ends the run with a fatal message or the I/O
// error report.
void ReadConfiguration();
