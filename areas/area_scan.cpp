// One area of the master list: the record, the console header, the boxed
// heading, the area's file list copied line by line under a lock on the
// whole file (entries counted and their sizes summed), and the totals.
#include "areas/area_scan.h"

#include <string>

#include "areas/area_record.h"
#include "areas/size_token.h"
#include "driver/console.h"
#include "driver/run_values.h"
#include "listing/master_list.h"
#include "platform/host.h"
#include "share/sharing.h"

struct AreaTotals {
  int32_t FileCount = 0;
  int64_t ByteTotal = 0;
};

static void CountUp(int32_t& count) {
  if (count < INT32_MAX) ++count;  // counts never wrap
}

static void ShowAreaHeader(int16_t n, const std::string& areaName) {
  SetColour(ColourNotice);
  ConsoleWrite("Now processing file area [");
  SetColour(ColourError);
  ConsoleWriteInt(n);
  SetColour(ColourNotice);
  ConsoleWrite("]: ");
  SetColour(ColourAreaName);
  ConsoleWriteHostText(areaName);
  ConsoleLineEnd();
  NormalColour();
}

static void ShowNoFiles() {
  SetColour(ColourEmptyArea);
  ConsoleWriteLine("      No files in this area!");
}

static void CountEntry(AreaTotals& area, const SizeToken& token) {
  CountUp(area.FileCount);
  CountUp(Totals.OverallFileCount);
  if (area.FileCount == 1) FileCounterStart(area.FileCount);
  int32_t size = SizeTokenValue(token);
  area.ByteTotal += size;
  Totals.OverallByteTotal += size;
  FileCounterUpdate(area.FileCount);
}

// Copies one line whole, however long, in the pieces the list's buffer
// holds. A line that starts with a space continues the entry before it;
// an empty line is neither an entry nor a size.
static void CopyLine(TextFileBlock& list, const std::string& path, AreaTotals& area) {
  SizeToken token;
  bool lineEnded = false, first = true, entry = false;
  while (!lineEnded) {
    std::string_view piece;
    if (uint16_t e = ReadLinePiece(list, &piece, &lineEnded)) IoErrorReport(e, "read of " + path);
    if (first && !piece.empty()) {
      entry = piece[0] != ' ';
      first = false;
    }
    if (entry) ScanSizeToken(token, piece);
    WriteListText(piece);
  }
  WriteListLineEnd();
  if (entry) CountEntry(area, token);
}

static void CopyList(TextFileBlock& list, const std::string& path, AreaTotals& area) {
  for (;;) {
    bool atEnd = false;
    if (uint16_t e = AtEndOfData(list, &atEnd)) IoErrorReport(e, "read of " + path);
    if (atEnd) return;
    HostCheckBreak();
    CopyLine(list, path, area);
  }
}

static void ScanList(TextFileBlock& list, const std::string& path, AreaTotals& area) {
  if (LockWholeFile(list) != 0) ShowFatal("\xFE Read error: ", path, " (Share error)");
  CopyList(list, path, area);
  if (area.FileCount != 0) {
    FileCounterEnd();
  } else {
    ShowNoFiles();
    NormalColour();
  }
}

void ProcessArea(int16_t n) {
  AreaTotals area;
  AreaRecord record = LookUpAreaRecord(n);
  const std::string& path = record.FileListPath;
  TextFileBlock list;
  bool hasList = FileExists(path);
  if (hasList && !OpenSharedText(list, path, AccessRead, ShareDenyNone)) {
    ShowFatal("\xFE Error opening file: ", path);
  }
  ++Totals.AreaCount;
  ShowAreaHeader(n, record.AreaName);
  WriteAreaHeading(record.AreaName);
  if (hasList) {
    ScanList(list, path, area);
  } else {
    WriteNoFilesLine();
    ShowNoFiles();
  }
  WriteAreaTotals(area.FileCount, area.ByteTotal);
  if (!hasList) return;
  UnlockWholeFile(list);
  if (CloseText(list) != 0) ShowFatal("Error Closing ", path);
}
