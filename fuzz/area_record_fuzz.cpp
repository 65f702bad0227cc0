// Fuzz target: the lookup of an area record in arbitrary FAREA.DAT bytes.
// The input is a 16-bit area number (little-endian) and then the file.
// Every lookup's fields are checked against the record's bytes read out
// plainly (text up to the first zero byte within the field's width).
//
// The lookup ends the process for a number that names no whole record, so
// it is made only for the numbers of whole records; the others still have
// their bytes, padded to a record, read by AreaRecordFromBytes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "areas/area_record.h"
#include "config/configuration.h"
#include "driver/run_values.h"
#include "fuzz_support.h"
#include "support/temp_dir.h"

static std::string FieldOf(std::string_view record, size_t offset, size_t width) {
  std::string_view field = record.substr(offset, width);
  return std::string(field.substr(0, field.find('\0')));
}

static void CheckFields(const AreaRecord& area, std::string_view record) {
  FuzzCheck(area.AreaName == FieldOf(record, 6, 41), "AreaName", area.AreaName,
            FieldOf(record, 6, 41));
  FuzzCheck(area.FileListPath == FieldOf(record, 209, 162), "FileListPath", area.FileListPath,
            FieldOf(record, 209, 162));
  bool cdRom = static_cast<uint8_t>(record[371]) + 256 * static_cast<uint8_t>(record[372]) == 1;
  FuzzCheck(area.OnCdRom == cdRom, "OnCdRom", record.substr(371, 2));
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeScratchDirectory();
  std::filesystem::create_directory(ScratchPath("Data"));
  DataDirectory = ScratchPath("DATA\\");  // found without regard to case, as on DOS
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 2) return 0;
  int16_t n = static_cast<int16_t>(bytes[0] | bytes[1] << 8);
  std::string file(reinterpret_cast<const char*>(bytes) + 2, size - 2);
  std::string padded = file.substr(0, AreaRecordLength);
  padded.resize(AreaRecordLength, '\0');
  CheckFields(AreaRecordFromBytes(reinterpret_cast<const uint8_t*>(padded.data())), padded);
  if (n < 1 || static_cast<size_t>(n) * AreaRecordLength > file.size()) return 0;
  WriteFile(ScratchPath("Data/FAREA.DAT"), file);
  Totals = {};
  AreaRecord area = LookUpAreaRecord(n);
  std::string_view record = std::string_view(file).substr(
      static_cast<size_t>(n - 1) * AreaRecordLength, AreaRecordLength);
  CheckFields(area, record);
  FuzzCheck(Totals.CdRomAreaCount == (area.OnCdRom ? 1 : 0), "CdRomAreaCount");
  return 0;
}
