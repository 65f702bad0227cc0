// One area of the master list: the record, the console header, the boxed
// heading, the area's file list copied line by line under a lock on the
// whole file (entries counted and their sizes summed), copied again when
// it changed meanwhile, and the totals.
#include "areas/area_scan.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <string>

#include "areas/area_record.h"
#include "areas/size_word.h"
#include "console/console.h"
#include "driver/run_values.h"
#include "listing/master_list.h"
#include "platform/host.h"
#include "share/list_watch.h"
#include "share/shared_text.h"
#include "share/sharing.h"

constexpr int32_t CopyAttempts = 60;

struct AreaTotals {
  int32_t FileCount = 0;
  int64_t ByteTotal = 0;
};

// A line that starts with a space continues the entry before it, and an
// empty line is neither: every other line is an entry.
static inline bool IsEntryLine(std::string_view text) { return !text.empty() && text[0] != ' '; }

// Adds to a count that never wraps: it stops at the largest it can show.
static inline void AddToCount(int32_t& count, int64_t more) {
  count = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, count + more));
}

// Entries and their bytes, to the area's counts and the run's at once.
static inline void AddCounts(AreaTotals& area, int64_t entries, int64_t bytes) {
  AddToCount(area.FileCount, entries);
  AddToCount(Totals.OverallFileCount, entries);
  area.ByteTotal += bytes;
  Totals.OverallByteTotal += bytes;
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

// The line being copied: what its first byte made of it, and its size
// word while that is being found.
struct LineState {
  bool Started = false;  // its first byte has been seen
  bool Entry = false;    // it starts with something other than a space
  SizeWord Size;
};

// An entry line counts once it has ended; the counter on the console starts
// with the area's first entry.
static inline void EndLine(AreaTotals& area, LineState& line) {
  if (line.Entry) {
    AddCounts(area, 1, SizeWordValue(line.Size));
    if (area.FileCount == 1) FileCounterStart(area.FileCount);
    ClearSizeWord(line.Size);
  }
  line.Started = line.Entry = false;
}

// The entries of a run and their sizes, summed apart from the totals and
// added to them once: a sum kept in memory would make each entry wait for
// the last one's store.
struct RunEntries {
  int64_t Count = 0;
  int64_t Bytes = 0;
};

// One line of a run of CR LF lines, whole: readable bytes stand in the
// buffer from its start, so its size word is read from its first 32 bytes
// at once where it lies there.
static inline void CountCrLfLine(const char* text, size_t length, size_t readable,
                                 RunEntries& entries) {
  if (!IsEntryLine(std::string_view(text, length))) return;
  int32_t size = 0;
  if (readable < 32 || !SizeWordInFirst32(text, length, &size)) {
    SizeWord word;
    FeedSizeWord(word, std::string_view(text, length), true);
    size = SizeWordValue(word);
  }
  ++entries.Count;
  entries.Bytes += size;
}

// Every CR of the run ends a line, and its LF follows it.
static void CountCrLfLines(std::string_view run, const uint64_t* crs, size_t readable,
                           AreaTotals& area) {
  RunEntries entries;
  size_t line = 0;
  for (size_t w = 0, words = (run.size() + 63) / 64; w < words; ++w) {
    for (uint64_t word = crs[w]; word != 0; word &= word - 1) {
      size_t cr = w * 64 + static_cast<size_t>(std::countr_zero(word));
      CountCrLfLine(run.data() + line, cr - line, readable - line, entries);
      line = cr + 2;
    }
  }
  AddCounts(area, entries.Count, entries.Bytes);
}

// The usual lines: whole lines that end in CR LF, copied as they stand,
// once the area's counter has started and no line is half copied. False
// when there are none at hand; the pieces of lines take over there.
static bool CopyCrLfLines(TextFileBlock& list, const std::string& path, AreaTotals& area,
                          const LineState& line) {
  if (line.Started || area.FileCount == 0) return false;
  std::string_view run;
  uint64_t crs[CrLfRunMost / 64];
  if (DosError e = ReadCrLfLines(list, &run, crs)) IoErrorReport(e, "read of " + path);
  if (run.empty()) return false;
  const char* filled = reinterpret_cast<const char*>(list.BufferRef) + list.FillCount;
  CountCrLfLines(run, crs, static_cast<size_t>(filled - run.data()), area);
  PutListText(run);
  EndListStatement();
  return true;
}

// The bytes of pieces copied through as they stand, CR LF included, until
// a gap between two pieces or a line end of another kind.
struct PieceRun {
  const char* Start = nullptr;
  size_t Length = 0;
};

static inline void PutRun(PieceRun& run) {
  PutListText(std::string_view(run.Start, run.Length));
  run.Length = 0;
}

// The data has ended: a line half copied ends there, with a CR LF.
static void EndLastLine(AreaTotals& area, LineState& line) {
  if (!line.Started) return;
  PutListText("\r\n");
  if (line.Entry) FeedSizeWord(line.Size, {}, true);
  EndLine(area, line);
}

// One piece of a line: what it tells of the line, and its bytes added to
// the run (or a run of its own, where it does not follow the last).
static inline void CopyPiece(const char* buffer, const LinePiece& piece, AreaTotals& area,
                             LineState& line, PieceRun& run) {
  std::string_view text(buffer + piece.Start, piece.Length);
  if (!line.Started && !text.empty()) {
    line.Started = true;
    line.Entry = IsEntryLine(text);
  }
  if (line.Entry && !line.Size.Known) FeedSizeWord(line.Size, text, piece.LineEnded);
  if (run.Start + run.Length != text.data()) {
    if (run.Length != 0) PutRun(run);
    run.Start = text.data();
  }
  run.Length += text.size() + 2 * size_t{piece.CrLf};
  if (piece.LineEnded && !piece.CrLf) {  // another line end: CR LF in its place
    PutRun(run);
    PutListText("\r\n");
  }
  if (area.FileCount == 0 && piece.LineEnded && line.Entry) {
    PutRun(run);  // the counter starts after its line is out
  }
  if (piece.LineEnded) EndLine(area, line);
}

// Copies the pieces of lines that one refill of the list's buffer brought:
// the bytes of every piece once, from the buffer into the master list, in
// runs as long as the lines keep their CR LF. False when the data has
// ended.
static bool CopyPieces(TextFileBlock& list, const std::string& path, AreaTotals& area,
                       LineState& line) {
  LinePiece pieces[512];  // the lines of some 25 KB of a window
  size_t count = 0;
  // A line half copied: its end; before the area's first entry, a few lines:
  // runs of CR LF lines take over after them.
  size_t room = line.Started ? 1 : area.FileCount == 0 ? 16 : std::size(pieces);
  if (DosError e = ReadLinePieces(list, pieces, room, &count)) {
    IoErrorReport(e, "read of " + path);
  }
  if (count == 0) {
    EndLastLine(area, line);
    return false;
  }
  const char* buffer = reinterpret_cast<const char*>(list.BufferRef);
  PieceRun run{buffer, 0};
  for (size_t i = 0; i < count; ++i) CopyPiece(buffer, pieces[i], area, line, run);
  if (run.Length != 0) PutRun(run);
  EndListStatement();
  return true;
}

// The console follows the count, and a break is noticed, between two
// runs of lines or batches of pieces: at least once per window of the list.
static void CopyList(TextFileBlock& list, const std::string& path, AreaTotals& area) {
  LineState line;
  int32_t shown = 0;
  for (;;) {
    HostCheckBreak();
    bool more = CopyCrLfLines(list, path, area, line) || CopyPieces(list, path, area, line);
    if (area.FileCount != shown) {
      shown = area.FileCount;
      FileCounterUpdate(shown);
    }
    if (!more) return;
  }
}

[[noreturn]] static void ShowShareError(const std::string& path) {
  ShowFatal("\xFE Read error: ", path, " (Share error)");
}

// In colour 14 on a line of its own, once an area's list has been seen to
// change, before the wait for it.
static void ShowListChanging(const std::string& path) {
  SetColour(ColourNotice);
  ConsoleWrite("\xFE Waiting for a list that is being changed: ");
  ConsoleWriteHostText(path);
  ConsoleLineEnd();
}

enum class CopyOutcome : uint8_t { Whole, Changed, Changing };

// One copy of the list from its start, watched: whole when the watch
// trusts it (share/list_watch.h); Changing when the list is being cut and
// no copy was made.
static CopyOutcome CopyWatched(TextFileBlock& list, const std::string& path, AreaTotals& area) {
  ListWatch watch;
  bool changing = false;
  if (DosError e = StartListWatch(list, path, &watch, &changing)) IoErrorReport(e, "read of " + path);
  if (changing) return CopyOutcome::Changing;
  CopyList(list, path, area);
  ListVerdict verdict = ListVerdict::Changed;
  if (DosError e = CheckListCopy(list, path, watch, &verdict)) IoErrorReport(e, "read of " + path);
  return verdict == ListVerdict::Whole ? CopyOutcome::Whole : CopyOutcome::Changed;
}

// Where an area's lines began, for a copy to go back to: the place in the
// master list, the run's totals and the area's counts. The console's
// counter goes back to the area's start by itself, and the list is opened
// again and read from its start.
struct CopyMark {
  uint64_t Place = 0;
  RunTotals Run;
  AreaTotals Area;
};

static CopyMark MarkCopy(const AreaTotals& area) { return {ListPlace(), Totals, area}; }

// A copy that the list's change made worthless leaves nothing behind: its
// text in the master list, its counts and the console's counter go back
// to the mark. Text that has left for standard output or a pipe cannot be
// taken back: the list is then reported as held.
static void TakeBackCopy(const std::string& path, const CopyMark& mark, AreaTotals& area) {
  if (!TakeListBackTo(mark.Place)) ShowShareError(path);
  Totals = mark.Run;
  area = mark.Area;
  FileCounterTakeBack();
}

// The list locked whole and read in windows, for a copy.
static void LockForCopy(TextFileBlock& list, const std::string& path) {
  if (LockWholeFile(list) != 0) ShowShareError(path);
  ReadInWindows(list);
}

// The list opened again by its name, which may name another file by now
// (renamed over, saved anew) or none for a moment (false).
static bool OpenAgain(TextFileBlock& list, const std::string& path) {
  ExistingOpen opened = OpenSharedTextIfExists(list, path, AccessRead, ShareDenyNone);
  if (opened == ExistingOpen::Missing) return false;
  if (opened == ExistingOpen::Failed) ShowFatal("\xFE Error opening file: ", path);
  LockForCopy(list, path);
  return true;
}

static void CloseForAgain(TextFileBlock& list, const std::string& path) {
  UnlockWholeFile(list);
  if (CloseText(list) != 0) ShowFatal("Error Closing ", path);
}

// A host that takes no lock may change the list under palvorn's lock, or
// rename it away for a moment: a list seen to change, or missing, is
// opened and copied again a second later, up to 60 attempts, and
// reported as a list held through every attempt is. On return the list
// is open, locked and copied.
static void ScanList(TextFileBlock& list, const std::string& path, bool open, AreaTotals& area) {
  if (open) LockForCopy(list, path);
  const CopyMark mark = MarkCopy(area);
  for (int32_t attempt = 1;; ++attempt) {
    if (!open) open = OpenAgain(list, path);
    CopyOutcome outcome = open ? CopyWatched(list, path, area) : CopyOutcome::Changing;
    if (outcome == CopyOutcome::Whole) break;
    if (outcome == CopyOutcome::Changed) TakeBackCopy(path, mark, area);
    if (open) CloseForAgain(list, path);
    open = false;
    if (attempt == 1) ShowListChanging(path);
    HostWait(RetryWaitMs);
    if (attempt == CopyAttempts) ShowShareError(path);
  }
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
  // A list that was there at the run's start and is missing now, or gone
  // between the test and the open, is being changed: waited for.
  ExistingOpen opened = OpenSharedTextIfExists(list, path, AccessRead, ShareDenyNone);
  bool hasList = opened != ExistingOpen::Missing;
  bool open = opened == ExistingOpen::Open;
  if (hasList && !open && !ListIsGone(path)) ShowFatal("\xFE Error opening file: ", path);
  hasList = hasList || ListWasThere(path);
  ++Totals.AreaCount;
  ShowAreaHeader(n, record.AreaName);
  WriteAreaHeading(record.AreaName);
  if (hasList) {
    ScanList(list, path, open, area);
  } else {
    WriteNoFilesLine();
    ShowNameNotices();
    ShowNoFiles();
  }
  WriteAreaTotals(area.FileCount, area.ByteTotal);
  if (!hasList) return;
  UnlockWholeFile(list);
  if (CloseText(list) != 0) ShowFatal("Error Closing ", path);
}
