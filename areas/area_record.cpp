// Area records of FAREA.DAT. The host may be rewriting the file while
// palvorn runs, so each lookup opens it shared, locks just the one record
// while reading it, and closes it again.
#include "areas/area_record.h"

#include "config/configuration.h"
#include "console/console.h"
#include "driver/error_words.h"
#include "driver/run_values.h"
#include "share/sharing.h"
#include "text/text_routines.h"

AreaRecord AreaRecordFromBytes(const uint8_t* record) {
  AreaRecord area;
  area.AreaName = FieldToText(record + 6, 41);
  area.FileListPath = FieldToText(record + 209, 162);
  area.OnCdRom = record[371] == 1 && record[372] == 0;  // the little-endian word 1
  return area;
}

// The bad-number message sends the sysop to PALVORN.CFG; the line below it
// names the area and says what is wrong with it.
[[noreturn]] static void BadAreaNumber(int16_t n, std::string_view why) {
  ShowErrorLine("\xFE Bad file area # in PALVORN.CFG!");
  ShowErrorLine("\xFE Area " + std::to_string(n) + std::string(why));
  EndFatal();
}

// What FAREA.DAT holds, for an area whose record is not in it.
static std::string PastTheEnd(DosHandle handle) {
  uint32_t size = 0;
  if (DosSeek(handle, 0, SeekFrom::End, &size) != 0) {
    return " lies past the end of FAREA.DAT";
  }
  uint32_t records = size / AreaRecordLength, rest = size % AreaRecordLength;
  std::string holds = " lies past the end of FAREA.DAT, which holds " +
                      std::to_string(records) + (records == 1 ? " record" : " records");
  if (rest != 0) holds += " and " + std::to_string(rest) + (rest == 1 ? " byte" : " bytes");
  return holds;
}

// The directory that was looked in, as line 3 of PALVORN.CFG gives it.
[[noreturn]] static void ShowFareaMissing() {
  ShowErrorLine("\xFE Unable to open file: FAREA.DAT!!");
  ShowErrorLine("\xFE Looked for it in: ", DataDirectory, " (line 3 of PALVORN.CFG)");
  EndFatal();
}

AreaRecord LookUpAreaRecord(int16_t n) {
  RecordFile file;
  if (!OpenSharedRecordFile(file, DataDirectory + "farea.dat", AreaRecordLength, AccessRead,
                            ShareDenyNone)) {
    ShowNameNotices();
    ShowFareaMissing();
  }
  if (n < 1) BadAreaNumber(n, ": area numbers start at 1 (a line such as 12 Games reads as 0)");
  DosHandle handle = RecordFileHandle(file);
  int32_t offset = (n - 1) * AreaRecordLength;
  uint32_t position = 0;
  if (DosError e = DosSeek(handle, offset, SeekFrom::Start, &position)) {
    BadAreaNumber(n, ": FAREA.DAT cannot be read there: " + DosErrorWords(e));
  }
  if (LockRegion(handle, offset, AreaRecordLength) != 0) ShowFatal("\xFE Read error: FAREA.DAT!");
  uint8_t record[AreaRecordLength];
  uint16_t got = 0;
  DosError e = DosRead(handle, record, AreaRecordLength, &got);
  UnlockRegion(handle, offset, AreaRecordLength);
  if (e != 0) BadAreaNumber(n, ": FAREA.DAT cannot be read there: " + DosErrorWords(e));
  if (got < AreaRecordLength) BadAreaNumber(n, PastTheEnd(handle));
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
  DosError e = DosOpen(DataDirectory + "farea.dat", AccessRead | ShareDenyNone, &handle);
  DosQuietNames(false);
  if (e != 0) return paths;
  for (int16_t n : areas) paths.push_back(PeekListPath(handle, n));
  (void)DosClose(handle);
  return paths;
}
