// The master list's fixed pieces. The layout assumes 80 columns and cuts
// nothing: a long name gives a line wider than 80.
#include "listing/master_list.h"

#include "config/configuration.h"
#include "console/console.h"
#include "driver/run_values.h"
#include "platform/dos_files.h"
#include "text/text_routines.h"

// Builds the fixed text around the areas' file lines and sends it to the shared MasterList, which
// must already be open for output. The layout functions pass their strings through WriteListText,
// where a failed write ends in ListWriteFailed and does not come back. ListPlace and
// TakeListBackTo work on the same buffer counters, so a caller can note a place, write on, and
// later drop what followed.
static constexpr const char* MonthNames[] = {"January", "February", "March",     "April",
                                             "May",     "June",     "July",      "August",
                                             "September", "October", "November", "December"};
static constexpr const char* WeekdayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};

constexpr char RuleChar = '\xCD';  // code page 437: ═

void ListWriteFailed(DosError error) { IoErrorReport(error, "write of " + ListFileName); }

void WriteListText(std::string_view text) {
  if (DosError e = WriteText(MasterList, text)) ListWriteFailed(e);
}

void WriteListLineEnd() { WriteListText("\r\n"); }

uint64_t ListPlace() { return MasterList.BytesWritten + MasterList.NextIndex; }

bool TakeListBackTo(uint64_t place) {
  // The place is still in the buffer, so moving the index back is enough: with 1000 bytes written
  // out, place 1150 sets NextIndex to 150. The place must come from an earlier ListPlace, as a
  // later one would take in bytes never put there.
  if (place >= MasterList.BytesWritten) {
    MasterList.NextIndex = static_cast<uint32_t>(place - MasterList.BytesWritten);
    return true;
  }
  uint32_t at = 0;
  // The seek takes a signed 32-bit offset, so a larger place is refused before the cast. The
  // counters are untouched on this path.
  if (place > INT32_MAX || DosSeek(MasterList.FileHandle, static_cast<int32_t>(place),
                                   SeekFrom::Start, &at) != 0) {
    return false;
  }
  if (DosError e = DosWrite(MasterList.FileHandle, nullptr, 0)) ListWriteFailed(e);  // the cut
  // Everything buffered came after place and goes too; the counters must match the file's new end.
  MasterList.BytesWritten = place;
  MasterList.NextIndex = 0;
  return true;
}

static void WriteLine(std::string_view text) {
  WriteListText(text);
  WriteListLineEnd();
}

void WriteRule() { WriteLine(std::string(80, RuleChar)); }

void WriteCentred(std::string_view text) {
  // A 20-character text gets 30 spaces. Without the test, the unsigned subtraction would wrap from
  // 82 characters on.
  if (text.size() < 80) WriteListText(std::string(40 - text.size() / 2, ' '));
  WriteLine(text);
}

std::string FormatDateLine(uint16_t hour, uint16_t minute, uint16_t year, uint16_t month,
                           uint16_t day, uint16_t weekday) {
  int32_t hour12 = hour % 12 == 0 ? 12 : hour % 12;
  // Month 1 gives index 0 and month 12 gives 11; the remainders keep any value inside the tables.
  return std::string("List made: ") + WeekdayNames[weekday % 7] + ", " +
         MonthNames[(month + 11) % 12] + " " + IntToText(day) + ", " + IntToText(year) +
         " at " + IntToText(hour12) + (minute < 10 ? ":0" : ":") + IntToText(minute) +
         (hour < 12 ? "am" : "pm");
}

void WriteListHeader() {
  HostTime now = HostReadClock();  // one sample, so the date and the time agree
  WriteRule();
  WriteCentred("Master file list for");
  WriteCentred(SystemName);
  WriteCentred(FormatDateLine(now.Hour, now.Minute, now.Year, now.Month, now.Day, now.Weekday));
}

// The box is centred as WriteCentred would centre a text of its width.
void WriteAreaHeading(std::string_view areaName) {
  // Signed, so that a long name gives a negative margin, taken as none. An 11-character name makes
  // a box 15 wide, indented by 33.
  int32_t margin = 40 - static_cast<int32_t>((areaName.size() + 4) / 2);
  std::string indent(margin > 0 ? static_cast<size_t>(margin) : 0, ' ');
  std::string bar(areaName.size(), RuleChar);
  WriteRule();
  WriteLine(indent + "\xC9\xCD" + bar + "\xCD\xBB");
  WriteLine(indent + "\xBA " + std::string(areaName) + " \xBA");
  WriteLine(indent + "\xC8\xCD" + bar + "\xCD\xBC");
  WriteListLineEnd();
}

void WriteNoFilesLine() { WriteLine("No files in this area!"); }

// A file count carries no thousands separators here, unlike the summary.
void WriteAreaTotals(int32_t fileCount, int64_t byteTotal) {
  WriteListLineEnd();
  WriteLine("Total files in this area: " + IntToText(fileCount));
  WriteLine("Total bytes in this area: " + GroupThousands(byteTotal));
  WriteListLineEnd();
}

void WriteListSummary(int32_t areas, int32_t cdAreas, int32_t files, int64_t bytes) {
  // Each line is centred by its own length, so the numbers do not line up in a column.
  WriteRule();
  WriteCentred("Number of file areas: " + GroupThousands(areas));
  WriteCentred("Number of CD-ROM file areas: " + GroupThousands(cdAreas));
  WriteCentred("Overall number of files in list: " + GroupThousands(files));
  WriteCentred("Overall bytes available: " + GroupThousands(bytes));
  WriteRule();
}
