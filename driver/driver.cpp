// The program driver: banner, configuration check, output name, the list's
// creation, the configuration, the heading, every configured area in
// order, the summary and the completion message.
#include "driver/driver.h"

#include "areas/area_record.h"
#include "areas/area_scan.h"
#include "config/configuration.h"
#include "console/console.h"
#include "driver/error_words.h"
#include "driver/run_values.h"
#include "driver/usage.h"
#include "listing/master_list.h"
#include "platform/dos_files.h"
#include "platform/host.h"
#include "share/list_watch.h"
#include "share/shared_text.h"
#include "share/sharing.h"
#include "text/text_routines.h"

RunTotals Totals;
std::string ListFileName;
TextFileBlock MasterList;

// The list is written in large blocks, a multiple of 64 KiB: where their
// boundaries fall cannot be seen in any file, since the list takes the old
// one's place only when complete, and the system is asked to write fewer,
// page-aligned pieces.
static uint8_t MasterListBuffer[256 * 1024];

bool IsValidListName(std::string_view argument) {
  size_t dot = argument.find('.');
  return dot == std::string_view::npos ? argument.size() <= 8 : dot <= 8;
}

static void ShowBanner() {
  SetColour(ColourName);
  ConsoleWriteLine(ProgramTitle);
  SetColour(ColourError);
  ConsoleWriteLine("Builds one master file list from the configured file areas.");
  NormalColour();
}

// The bell and an empty row, before the two refusals at start-up.
static void SoundWarning() {
  ConsoleWrite("\a");
  ConsoleLineEnd();
  ErrorColour();
}

static void SettleListFileName(int argc, char** argv) {
  if (argc < 2) {
    ListFileName = "MASTER.LST";
    ConsoleLineEnd();
    SetColour(ColourName);
    ConsoleWriteLine("\xFE No file name given -- defaulting to MASTER.LST");
    return;
  }
  std::string_view argument = argv[1];
  if (!IsValidListName(argument)) {
    SoundWarning();
    ShowFatal("\xFE The file: ", argument, " is not a valid DOS filename!");
  }
  ListFileName = argument;
  UpperCase(ListFileName);
  ConsoleLineEnd();
  SetColour(ColourNotice);
  ConsoleWrite("\xFE Sending output to file: ");
  ConsoleWriteHostText(ListFileName);
  ConsoleLineEnd();
}

// Only the first argument counts; the others are named, so that a list
// name split by a space does not go unnoticed.
static void ShowIgnoredArguments(int argc, char** argv) {
  if (argc < 3) return;
  SetColour(ColourNotice);
  ConsoleWrite(argc == 3 ? "\xFE Extra argument ignored: " : "\xFE Extra arguments ignored: ");
  for (int i = 2; i < argc; ++i) {
    if (i > 2) ConsoleWrite(" ");
    ConsoleWriteHostText(argv[i]);
  }
  ConsoleLineEnd();
}

// The re-write message, and below it why the list could not be made: the
// reason given, or the error's own words. A create makes the file that is
// not there, so a name not found is a directory on its way that is
// missing: DOS's create says path not found.
[[noreturn]] static void ShowRewriteRefused(DosError e, std::string_view why = {}) {
  if (e == DosFileNotFound) e = DosPathNotFound;
  ShowErrorLine("\xFE Error in attempting re-write of file: ", ListFileName);
  if (!why.empty()) {
    ShowErrorLine(why);
  } else if (IsRefusedDosName(ListFileName)) {
    ShowErrorLine("\xFE A name DOS refuses");
  } else {
    ShowErrorLine("\xFE " + DosErrorWords(e));
  }
  EndFatal();
}

static void CreateMasterList() {
  AssignText(MasterList, ListFileName);
  MasterList.BufferRef = MasterListBuffer;
  MasterList.BufferCapacity = sizeof MasterListBuffer;
  if (DosError e = OpenTextForOutput(MasterList)) {
    ShowNameNotices();
    ShowRewriteRefused(e);
  }
}

// The list takes the old one's place only now, complete and on the disk;
// it never takes the place of a file this run read. A flush that fails is
// a failed write of the list. Once the list is in place the run has
// completed: the exit code says what became of the list.
static void CloseMasterList() {
  if (DosError e = CloseText(MasterList)) IoErrorReport(e, "close of " + ListFileName);
  HostCheckBreak();  // a break before the commit's rename keeps the previous list
  DosError e = DosCommitReplacement();
  if (e == DosAccessDenied) {
    ShowRewriteRefused(e, "\xFE Access denied (DOS error 5): a file this run reads, or a refused "
                          "rename");
  }
  if (e != 0) IoErrorReport(e, "write of " + ListFileName);
  ConsoleRunCompleted();
}

// Where the list went: a file in the current directory (or wherever its
// name points), or, for a device, standard output or nowhere.
static std::string_view CompletionTail() {
  switch (DeviceOfDosName(ListFileName)) {
    case NameDevice::Console: return ": the list went to standard output.";
    case NameDevice::Null: return ": the list went nowhere.";
    case NameDevice::Other: return ": the list went to the device.";
    case NameDevice::None: break;
  }
  return " made in current directory. ";
}

static void ShowCompletion() {
  ConsoleLineEnd();
  SetColour(ColourNotice);
  ShowRule();
  ConsoleLineEnd();
  SetColour(ColourCompletion);
  ConsoleWrite("\xFE Palvorn complete! ");
  SetColour(ColourCompletionName);
  ConsoleWriteHostText(ListFileName);
  std::string_view tail = CompletionTail();
  if (tail.starts_with(' ')) {  // the space in the name's colour, as ever
    ConsoleWrite(" ");
    tail.remove_prefix(1);
  }
  SetColour(ColourCompletion);
  ConsoleWriteLine(tail);
  NormalColour();
  ConsoleLineEnd();
}

int RunPalvorn(int argc, char** argv) {
  ConsoleStart();
  Question question = argc >= 2 ? QuestionOf(argv[1]) : Question::None;
  if (question != Question::None) return AnswerQuestion(question);
  CtrlZOnClose = false;
  Totals = {};
  ShowBanner();
  if (!FileOpens("palvorn.cfg")) {
    SoundWarning();
    ShowFatal("\xFE Configuration file PALVORN.CFG not found in current directory!");
  }
  SettleListFileName(argc, argv);
  ShowIgnoredArguments(argc, argv);
  CreateMasterList();
  ReadConfiguration();
  SetColour(ColourNotice);
  ShowRule();
  WriteListHeader();
  ConsoleLineEnd();
  FirstLookAtLists(PeekListPaths(AreaNumberList), MasterList.FileHandle);
  for (int16_t n : AreaNumberList) ProcessArea(n);
  WriteListSummary(Totals.AreaCount, Totals.CdRomAreaCount, Totals.OverallFileCount,
                   Totals.OverallByteTotal);
  CloseMasterList();
  ShowCompletion();
  return 0;
}
