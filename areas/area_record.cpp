// Area records of FAREA.DAT. The host may be rewriting the file while
// palvorn runs, so each lookup opens it shared, locks just the one record
// while reading it, and closes it again.
#include "areas/area_record.h"

#include "config/configuration.h"
#include "driver/console.h"
#include "driver/run_values.h"
#include "listing/text_routines.h"
#include "share/sharing.h"

AreaRecord AreaRecordFromBytes(const uint8_t* record) {
  AreaRecord area;
  area.AreaName = FieldToText(record + 6, 41);
  area.FileListPath = FieldToText(record + 209, 162);
  area.OnCdRom = record[371] == 1 && record[372] == 0;  // the little-endian word 1
  return area;
}

[[noreturn]] static void BadAreaNumber() { ShowFatal("\xFE Bad file area # in PALVORN.CFG!"); }

AreaRecord LookUpAreaRecord(int16_t n) {
  RecordFile file;
  if (!OpenSharedRecordFile(file, DataDirectory + "farea.dat", AreaRecordLength, AccessRead,
                            ShareDenyNone)) {
    ShowNameNotices();
    ShowFatal("\xFE Unable to open file: FAREA.DAT!!");
  }
  if (n < 1) BadAreaNumber();
  DosHandle handle = RecordFileHandle(file);
  int32_t offset = (n - 1) * AreaRecordLength;
  uint32_t position = 0;
  if (DosSeek(handle, offset, SeekFrom::Start, &position) != 0) BadAreaNumber();
  if (LockRegion(handle, offset, AreaRecordLength) != 0) ShowFatal("\xFE Read error: FAREA.DAT!");
  uint8_t record[AreaRecordLength];
  uint16_t got = 0;
  uint16_t e = DosRead(handle, record, AreaRecordLength, &got);
  UnlockRegion(handle, offset, AreaRecordLength);
  if (e != 0 || got < AreaRecordLength) BadAreaNumber();
  (void)DosClose(handle);  // a failed close changes nothing that was read
  AreaRecord area = AreaRecordFromBytes(record);
  if (area.OnCdRom) ++Totals.CdRomAreaCount;
  return area;
}

// A look ahead, not a reading: no lock is taken, so a host that holds the
// record sees nothing of it, and a record torn by a host's rewrite only
// gives a first look at a name that is not the list's.
static std::string PeekListPath(DosHandle handle, int16_t n) {
  if (n < 1) return {};
  uint32_t position = 0;
  if (DosSeek(handle, (n - 1) * AreaRecordLength, SeekFrom::Start, &position) != 0) return {};
  uint8_t record[AreaRecordLength];
  uint16_t got = 0;
  if (DosRead(handle, record, AreaRecordLength, &got) != 0 || got < AreaRecordLength) return {};
  return AreaRecordFromBytes(record).FileListPath;
}

std::vector<std::string> PeekListPaths(const std::vector<int16_t>& areas) {
  std::vector<std::string> paths;
  DosHandle handle = 0;
  DosQuietNames(true);
  uint16_t e = DosOpen(DataDirectory + "farea.dat", AccessRead | ShareDenyNone, &handle);
  DosQuietNames(false);
  if (e != 0) return paths;
  for (int16_t n : areas) paths.push_back(PeekListPath(handle, n));
  (void)DosClose(handle);
  return paths;
}
