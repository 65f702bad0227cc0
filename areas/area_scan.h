// One configured area: its record, its heading, its file list copied into
// the master list with the entries counted and their sizes summed, and its
// totals.
#pragma once

#include <cstdint>

void ProcessArea(int16_t n);
