// The host's area database FAREA.DAT: fixed records of 1280 bytes, record
// n - 1 for area n, read one at a time under a lock on its bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t AreaRecordLength = 1280;

struct AreaRecord {
  std::string AreaName;      // 41-byte field at offset 6
  std::string FileListPath;  // 162-byte field at offset 209
  bool OnCdRom = false;      // the word at offset 371 is exactly 1
};

// Looks area n up; counts a CD-ROM area. Ends the run when the area cannot
// be read.
AreaRecord LookUpAreaRecord(int16_t n);
// The fields of one record's bytes.
AreaRecord AreaRecordFromBytes(const uint8_t* record);
// The list paths of the areas, in order, read ahead of their lookups: at
// once, without a word and without waiting. A record that cannot be read
// now gives an empty path; its lookup in its own time says why.
std::vector<std::string> PeekListPaths(const std::vector<int16_t>& areas);
