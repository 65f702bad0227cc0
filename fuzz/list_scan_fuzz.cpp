// Fuzz target: ProcessArea over an area whose file list is the input.
// The master list it writes is checked against the list's rules written
// out plainly: every line copied whole with CR LF, an entry for every
// non-empty line that does not start with a space, its size the value of
// its second word; then the totals.
//
// The host here is whole (FAREA.DAT with the one record, the list a real
// file, no other process holding locks), so no input reaches a fatal
// path; one that did would be reported as a crash, and would be one. The
// console is standard error: run with -close_fd_mask=3 to keep it quiet.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "areas/area_scan.h"
#include "config/configuration.h"
#include "driver/run_values.h"
#include "fuzz_support.h"
#include "listing/master_list.h"
#include "platform/dos_files.h"
#include "platform/screen.h"
#include "support/temp_dir.h"
#include "text/text_file.h"
#include "text/text_routines.h"

static const char AreaName[] = "Fuzzed Area";
static uint8_t ListBuffer[256 * 1024];  // the size the driver gives the master list
static std::string Heading;        // the area's boxed heading, as the layout writes it

static void OpenMasterList(const char* name) {
  ListFileName = ScratchPath(name);
  AssignText(MasterList, ListFileName);
  MasterList.BufferRef = ListBuffer;
  MasterList.BufferCapacity = sizeof ListBuffer;
  FuzzCheck(OpenTextForOutput(MasterList) == 0, "create of the master list");
}

// Closes the master list, puts it in place and reads it back.
static std::string CloseMasterList() {
  FuzzCheck(CloseText(MasterList) == 0, "close of the master list");
  FuzzCheck(DosCommitReplacement() == 0, "replacement of the master list");
  return ReadFile(ListFileName);
}

struct Scan {
  std::string Body;
  int32_t Files = 0;
  int64_t Bytes = 0;
};

static Scan ExpectedScan(std::string_view list) {
  Scan scan;
  for (const std::string& line : SplitTextLines(list)) {
    scan.Body += line + "\r\n";
    if (line.empty() || line[0] == ' ') continue;
    ++scan.Files;
    scan.Bytes += TextToInt(SizeWordOf(line));
  }
  return scan;
}

static std::string TotalsBlock(const Scan& scan) {
  return "\r\nTotal files in this area: " + IntToText(scan.Files) +
         "\r\nTotal bytes in this area: " + GroupThousands(scan.Bytes) + "\r\n\r\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeScratchDirectory();
  ScreenStart();
  std::filesystem::create_directory(ScratchPath("data"));
  std::string record(1280, '\0');
  record.replace(6, sizeof AreaName - 1, AreaName);
  std::string list = ScratchPath("LIST.BBS");
  FuzzCheck(list.size() < 162, "a list path that fits the record");
  record.replace(209, list.size(), list);
  WriteFile(ScratchPath("data/FAREA.DAT"), record);
  DataDirectory = ScratchPath("data\\");
  OpenMasterList("HEADING.LST");
  WriteAreaHeading(AreaName);
  Heading = CloseMasterList();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view list(reinterpret_cast<const char*>(bytes), size);
  WriteFile(ScratchPath("LIST.BBS"), std::string(list));
  OpenMasterList("MASTER.LST");
  Totals = {};
  ProcessArea(1);
  std::string written = CloseMasterList();
  Scan e = ExpectedScan(list);
  FuzzCheck(written == Heading + e.Body + TotalsBlock(e), "master list", written,
            Heading + e.Body + TotalsBlock(e));
  FuzzCheck(Totals.AreaCount == 1, "AreaCount");
  FuzzCheck(Totals.OverallFileCount == e.Files, "OverallFileCount");
  FuzzCheck(Totals.OverallByteTotal == e.Bytes, "OverallByteTotal");
  return 0;
}
