// The host's area database FAREA.DAT: fixed records of 1280 bytes, record
// n - 1 for area n, read one at a time under a lock on its bytes.
#pragma once

#include <cstdint>
#include <string>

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
