// The text layer and the ordinary text-file driver. The layer reaches a
// file only through its block's routine slots, so the same line reading
// and writing serve every driver.
#include "text/text_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "platform/dos_files.h"
#include "text/byte_lanes.h"
#include "text/list_digest.h"

// Pascal-style run-time error numbers for a block used in the wrong state.
constexpr uint16_t ErrorNotOpen = 103;
constexpr uint16_t ErrorNotOpenForInput = 104;
constexpr uint16_t ErrorNotOpenForOutput = 105;

// ---- The ordinary driver: plain opens, for the configuration and the list ----

static DosError PlainRead(TextFileBlock& f) {
  uint16_t got = 0;
  uint16_t count = static_cast<uint16_t>(std::min<uint32_t>(f.BufferCapacity, UINT16_MAX));
  DosError e = DosRead(f.FileHandle, f.BufferRef, count, &got);
  if (e != 0) return e;
  TakeRefill(f, f.BufferRef, got);
  return 0;
}

static DosError PlainWrite(TextFileBlock& f) {
  if (f.NextIndex == 0) return 0;  // a zero-byte write would cut the file
  DosError e = DosWrite(f.FileHandle, f.BufferRef, f.NextIndex);
  if (e != 0) return e;
  f.BytesWritten += f.NextIndex;
  f.NextIndex = 0;
  return 0;
}

static DosError PlainFlush(TextFileBlock&) { return 0; }

static DosError PlainClose(TextFileBlock& f) { return DosClose(f.FileHandle); }

// Reading opens with PlainReadMode (read only, compatibility); writing
// creates the file anew, put in place of the old one only when complete.
static DosError PlainOpen(TextFileBlock& f) {
  DosHandle handle = 0;
  DosError e = f.FileState == StateOutput
                   ? DosCreateReplacing(f.PathName, &handle)
                   : OpenTextFile(f, f.FileState == StateInput ? PlainReadMode : 2, &handle);
  if (e == 0 && f.FileState == StateAppend) {
    uint32_t end = 0;
    e = DosSeek(handle, 0, SeekFrom::End, &end);
    if (e != 0) (void)DosClose(handle);
  }
  if (e != 0) return e;
  f.FileHandle = handle;
  if (f.FileState == StateAppend) f.FileState = StateOutput;
  f.TransferRoutine = f.FileState == StateInput ? PlainRead : PlainWrite;
  f.FlushRoutine = PlainFlush;
  f.CloseRoutine = PlainClose;
  return 0;
}

void BindText(TextFileBlock& f, std::string_view name, TextRoutine openRoutine) {
  f.FileHandle = 0xFFFF;
  f.FileState = StateClosed;
  f.BufferCapacity = TextBufferSize;
  f.BufferRef = f.OwnBuffer;
  f.OpenRoutine = openRoutine;
  f.HandedOn = false;
  f.PathName = std::string(name);  // passed whole: Linux names are not cut at 79
}

void AssignText(TextFileBlock& f, std::string_view name) { BindText(f, name, PlainOpen); }

// ---- Opening -------------------------------------------------------------------

static DosError OpenText(TextFileBlock& f, uint16_t state) {
  f.FileState = state;
  f.NextIndex = 0;
  f.FillCount = 0;
  f.BytesWritten = 0;
  DosError e = f.OpenRoutine(f);
  if (e != 0) f.FileState = StateClosed;
  return e;
}

void HandTextOn(TextFileBlock& f, DosHandle handle) {
  f.FileHandle = handle;
  f.HandedOn = true;
}

DosError OpenTextFile(TextFileBlock& f, uint8_t mode, DosHandle* handle) {
  if (!f.HandedOn) return DosOpen(f.PathName, mode, handle);
  f.HandedOn = false;
  *handle = f.FileHandle;
  return 0;
}

DosError OpenTextForInput(TextFileBlock& f) { return OpenText(f, StateInput); }
DosError OpenTextForOutput(TextFileBlock& f) { return OpenText(f, StateOutput); }
DosError OpenTextForAppend(TextFileBlock& f) { return OpenText(f, StateAppend); }

// ---- Reading ---------------------------------------------------------------------

void TakeRefill(TextFileBlock& f, const uint8_t* bytes, uint32_t got) {
  f.NextIndex = 0;
  f.FillCount = got;
  if (f.Digest != nullptr) FeedListDigest(*f.Digest, bytes, got);
}

// The bytes that stop a run of line text: CR, LF and Ctrl-Z.
static constexpr std::array<bool, 256> StopBytes = [] {
  std::array<bool, 256> stops{};
  stops['\r'] = stops['\n'] = stops[CtrlZ] = true;
  return stops;
}();

// Sixteen bytes at a time, then byte by byte to the end.
static size_t FindStop(const uint8_t* bytes, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    uint32_t hits = LanesEqualAny(bytes + i, '\r', '\n', CtrlZ);
    if (hits != 0) return i + static_cast<size_t>(std::countr_zero(hits));
  }
  while (i < n && !StopBytes[bytes[i]]) ++i;
  return i;
}

DosError AtEndOfData(TextFileBlock& f, bool* atEnd) {
  if (f.FileState != StateInput) return ErrorNotOpenForInput;
  if (f.NextIndex == f.FillCount) {
    DosError e = f.TransferRoutine(f);
    if (e != 0) return e;
  }
  *atEnd = f.NextIndex == f.FillCount || f.BufferRef[f.NextIndex] == CtrlZ;
  return 0;
}

// Consumes the line end at NextIndex: CR, LF, or CR and the LF after it.
// A CR that ends the buffer is kept for the next call when bytes were
// handed out with it, since the refill that finds its LF would overwrite
// them.
static DosError ConsumeLineEnd(TextFileBlock& f, bool handedOut, bool* lineEnded) {
  uint8_t stop = f.BufferRef[f.NextIndex];
  *lineEnded = true;
  if (stop == CtrlZ) return 0;  // the layer never moves past a Ctrl-Z
  if (stop == '\r' && handedOut && f.NextIndex + 1 == f.FillCount) {
    *lineEnded = false;
    return 0;
  }
  ++f.NextIndex;
  if (stop != '\r') return 0;
  if (f.NextIndex == f.FillCount) {
    DosError e = f.TransferRoutine(f);
    if (e != 0) return e;
  }
  if (f.NextIndex < f.FillCount && f.BufferRef[f.NextIndex] == '\n') ++f.NextIndex;
  return 0;
}

DosError ReadLinePiece(TextFileBlock& f, std::string_view* piece, bool* lineEnded) {
  bool atEnd = false;
  *piece = {};
  DosError e = AtEndOfData(f, &atEnd);
  if (e != 0) return e;
  *lineEnded = atEnd;
  if (!atEnd) {
    const uint8_t* start = f.BufferRef + f.NextIndex;
    size_t n = FindStop(start, static_cast<size_t>(f.FillCount - f.NextIndex));
    *piece = std::string_view(reinterpret_cast<const char*>(start), n);
    f.NextIndex = static_cast<uint32_t>(f.NextIndex + n);
    if (f.NextIndex < f.FillCount) e = ConsumeLineEnd(f, n > 0, lineEnded);
  }
  if (e == 0 && *lineEnded) e = f.FlushRoutine(f);
  return e;
}

DosError ReadLine(TextFileBlock& f, std::string& line) {
  line.clear();
  bool lineEnded = false;
  while (!lineEnded) {
    std::string_view piece;
    DosError e = ReadLinePiece(f, &piece, &lineEnded);
    if (e != 0) return e;
    line.append(piece.substr(0, 255 - std::min<size_t>(line.size(), 255)));
  }
  return 0;
}

// The stops among the 64 bytes of word w of the maps of CR, LF and Ctrl-Z:
// every CR, every LF but the one of a CR LF (crBefore: the byte before the
// word is a CR), every Ctrl-Z.
static uint64_t StopsOf(const ByteMaps& maps, size_t w, uint64_t crBefore) {
  uint64_t cr = maps.EqualA[w], lf = maps.EqualB[w];
  return cr | (lf & ~(cr << 1 | crBefore)) | maps.EqualC[w];
}

// A CR that is the buffer's last byte when nothing has been handed out in
// this call: it is consumed, and the refill tells whether an LF follows it
// (the LF then belongs to the line end). The line it ends has no bytes left
// in the buffer.
static DosError ConsumeLastCr(TextFileBlock& f, LinePiece* piece) {
  ++f.NextIndex;
  DosError e = f.TransferRoutine(f);
  if (e != 0) return e;
  if (f.NextIndex < f.FillCount && f.BufferRef[f.NextIndex] == '\n') ++f.NextIndex;
  *piece = {f.NextIndex, 0, true, false};
  return f.FlushRoutine(f);
}

static LinePiece Piece(size_t start, size_t length, bool lineEnded, bool crLf) {
  return {static_cast<uint32_t>(start), static_cast<uint32_t>(length), lineEnded, crLf};
}

// The pieces of the bytes from NextIndex to FillCount, found through the
// bitmaps of their CRs, LFs and Ctrl-Zs, MapBytesMost bytes at a time.
// Stops at a Ctrl-Z, and before a CR that is the buffer's last byte (its
// LF, if any, is not in yet). A call never starts at the LF of a CR LF:
// ConsumeLastCr takes it with its CR.
static DosError SplitBuffer(TextFileBlock& f, LinePiece* pieces, size_t room, size_t* count) {
  const uint8_t* bytes = f.BufferRef + f.NextIndex;
  size_t base = f.NextIndex, length = f.FillCount - base, line = 0, n = *count;
  bool stopped = false;
  uint64_t crBefore = 0;
  ByteMaps maps;
  for (size_t chunk = 0; chunk < length && !stopped; chunk += MapBytesMost) {
    size_t chunkLength = std::min(MapBytesMost, length - chunk);
    MapBytes(bytes + chunk, chunkLength, '\r', '\n', CtrlZ, &maps);
    for (size_t w = 0; w * 64 < chunkLength && !stopped; ++w) {
      size_t window = chunk + w * 64;
      for (uint64_t stops = StopsOf(maps, w, crBefore); stops != 0; stops &= stops - 1) {
        size_t stop = window + static_cast<size_t>(std::countr_zero(stops));
        uint8_t byte = bytes[stop];
        bool lastCr = byte == '\r' && stop + 1 == length;
        stopped = n == room || byte == CtrlZ || lastCr;
        if (n == room) break;  // the line waits for the next call whole
        if (stopped) {
          if (stop > line) pieces[n++] = Piece(base + line, stop - line, false, false);
          line = stop;
          break;
        }
        bool crLf = byte == '\r' && bytes[stop + 1] == '\n';
        pieces[n++] = Piece(base + line, stop - line, true, crLf);
        line = stop + (crLf ? 2 : 1);
        if (DosError e = f.FlushRoutine(f)) return e;
      }
      crBefore = maps.EqualA[w] >> 63;
    }
  }
  if (!stopped && line < length && n < room) {
    pieces[n++] = Piece(base + line, length - line, false, false);
    line = length;
  }
  f.NextIndex = static_cast<uint32_t>(base + line);
  *count = n;
  return 0;
}

DosError ReadLinePieces(TextFileBlock& f, LinePiece* pieces, size_t room, size_t* count) {
  *count = 0;
  bool atEnd = false;
  DosError e = AtEndOfData(f, &atEnd);
  if (e != 0 || atEnd || room == 0) return e;
  if (f.BufferRef[f.NextIndex] == '\r' && f.NextIndex + 1 == f.FillCount) {
    e = ConsumeLastCr(f, pieces);
    if (e != 0) return e;
    *count = 1;
    if (f.NextIndex == f.FillCount || f.BufferRef[f.NextIndex] == CtrlZ) return 0;
  }
  return SplitBuffer(f, pieces, room, count);
}

// The length of the whole CR LF lines at the start of bytes[0..length),
// length at most CrLfRunMost, and their CRs (the words of crs up to the
// run's end are set, none past it): the lines end at the first
// odd byte, which is an LF without its CR, a CR without its LF (or whose
// LF is not in: the byte past the end counts as none) or a Ctrl-Z.
static size_t CrLfLinesIn(const uint8_t* bytes, size_t length, uint64_t* crs) {
  static_assert(CrLfRunMost == MapBytesMost);
  ByteMaps maps;
  MapBytes(bytes, length, '\r', '\n', CtrlZ, &maps);
  size_t lastWord = 0;  // the word of the last LF, and that word's LFs
  uint64_t lastLfs = 0, crBefore = 0;
  for (size_t w = 0, words = (length + 63) / 64; w < words; ++w) {
    uint64_t cr = maps.EqualA[w], lf = maps.EqualB[w];
    uint64_t odd = (lf ^ (cr << 1 | crBefore)) | maps.EqualC[w];
    crs[w] = cr;
    if (odd != 0) lf &= (uint64_t{1} << std::countr_zero(odd)) - 1;  // the LFs before it
    if (lf != 0) {
      lastWord = w;
      lastLfs = lf;
    }
    if (odd != 0) break;
    crBefore = cr >> 63;
  }
  size_t whole =
      lastLfs == 0 ? 0 : lastWord * 64 + 64 - static_cast<size_t>(std::countl_zero(lastLfs));
  if (whole % 64 != 0) crs[whole / 64] &= (uint64_t{1} << whole % 64) - 1;  // none past the run
  return whole;
}

DosError ReadCrLfLines(TextFileBlock& f, std::string_view* run, uint64_t (&crs)[CrLfRunMost / 64]) {
  *run = {};
  bool atEnd = false;
  DosError e = AtEndOfData(f, &atEnd);
  if (e != 0 || atEnd) return e;
  const uint8_t* bytes = f.BufferRef + f.NextIndex;
  size_t whole = CrLfLinesIn(bytes, std::min(CrLfRunMost, size_t{f.FillCount - f.NextIndex}), crs);
  if (whole == 0) return 0;
  f.NextIndex = static_cast<uint32_t>(f.NextIndex + whole);
  *run = std::string_view(reinterpret_cast<const char*>(bytes), whole);
  return f.FlushRoutine(f);
}

DosError RewindText(TextFileBlock& f) {
  if (f.FileState != StateInput) return ErrorNotOpenForInput;
  uint32_t position = 0;
  if (DosError e = DosSeek(f.FileHandle, 0, SeekFrom::Start, &position)) return e;
  f.NextIndex = f.FillCount = 0;
  return 0;
}

// ---- Writing and closing -------------------------------------------------------------

DosError PutTextThroughTransfers(TextFileBlock& f, std::string_view text) {
  if (f.FileState != StateOutput) return ErrorNotOpenForOutput;
  while (!text.empty()) {
    size_t take = std::min<size_t>(text.size(), f.BufferCapacity - f.NextIndex);
    std::memcpy(f.BufferRef + f.NextIndex, text.data(), take);
    f.NextIndex = static_cast<uint32_t>(f.NextIndex + take);
    text.remove_prefix(take);
    if (f.NextIndex == f.BufferCapacity) {
      DosError e = f.TransferRoutine(f);
      if (e != 0) return e;
    }
  }
  return 0;
}

DosError WriteText(TextFileBlock& f, std::string_view text) {
  DosError e = PutTextThroughTransfers(f, text);
  return e != 0 ? e : f.FlushRoutine(f);
}

DosError WriteLineEnd(TextFileBlock& f) { return WriteText(f, "\r\n"); }

DosError CloseText(TextFileBlock& f) {
  if (f.FileState != StateInput && f.FileState != StateOutput) return ErrorNotOpen;
  uint16_t transfer = f.FileState == StateOutput ? f.TransferRoutine(f) : 0;
  uint16_t close = f.CloseRoutine(f);
  f.FileState = StateClosed;
  return transfer != 0 ? transfer : close;
}
