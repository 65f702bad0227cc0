// The text layer and the ordinary text-file driver. The layer reaches a
// file only through its block's routine slots, so the same line reading
// and writing serve every driver.
#include "share/text_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "platform/dos_files.h"

// Pascal-style run-time error numbers for a block used in the wrong state.
constexpr uint16_t ErrorNotOpen = 103;
constexpr uint16_t ErrorNotOpenForInput = 104;
constexpr uint16_t ErrorNotOpenForOutput = 105;

// ---- The ordinary driver: plain opens, for the configuration and the list ----

static uint16_t PlainRead(TextFileBlock& f) {
  uint16_t got = 0;
  uint16_t e = DosRead(f.FileHandle, f.BufferRef, f.BufferCapacity, &got);
  if (e != 0) return e;
  f.NextIndex = 0;
  f.FillCount = got;
  return 0;
}

static uint16_t PlainWrite(TextFileBlock& f) {
  if (f.NextIndex == 0) return 0;  // a zero-byte write would cut the file
  uint16_t e = DosWrite(f.FileHandle, f.BufferRef, f.NextIndex);
  if (e != 0) return e;
  f.NextIndex = 0;
  return 0;
}

static uint16_t PlainFlush(TextFileBlock&) { return 0; }

static uint16_t PlainClose(TextFileBlock& f) { return DosClose(f.FileHandle); }

// Reading opens with open mode 0 (read only, compatibility); writing
// creates the file anew, put in place of the old one only when complete.
static uint16_t PlainOpen(TextFileBlock& f) {
  DosHandle handle = 0;
  uint16_t e = f.FileState == StateOutput ? DosCreateReplacing(f.PathName, &handle)
                                          : DosOpen(f.PathName, f.FileState == StateInput ? 0 : 2, &handle);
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

void AssignText(TextFileBlock& f, std::string_view name) {
  f.FileHandle = 0xFFFF;
  f.FileState = StateClosed;
  f.BufferCapacity = TextBufferSize;
  f.BufferRef = f.OwnBuffer;
  f.OpenRoutine = PlainOpen;
  f.PathName = std::string(name);
}

// ---- Opening -------------------------------------------------------------------

static uint16_t OpenText(TextFileBlock& f, uint16_t state) {
  f.FileState = state;
  f.NextIndex = 0;
  f.FillCount = 0;
  uint16_t e = f.OpenRoutine(f);
  if (e != 0) f.FileState = StateClosed;
  return e;
}

uint16_t OpenTextForInput(TextFileBlock& f) { return OpenText(f, StateInput); }
uint16_t OpenTextForOutput(TextFileBlock& f) { return OpenText(f, StateOutput); }
uint16_t OpenTextForAppend(TextFileBlock& f) { return OpenText(f, StateAppend); }

// ---- Reading ---------------------------------------------------------------------

// The bytes that stop a run of line text: CR, LF and Ctrl-Z.
static constexpr std::array<bool, 256> StopBytes = [] {
  std::array<bool, 256> stops{};
  stops['\r'] = stops['\n'] = stops[CtrlZ] = true;
  return stops;
}();

// Sixteen bytes at a time: each lane compares to the three stop bytes,
// and the first lane set gives the position (lanes hit are all ones).
using ByteLanes = uint8_t __attribute__((vector_size(16)));

static size_t FirstLaneSet(ByteLanes hits) {
  uint64_t halves[2];
  std::memcpy(halves, &hits, sizeof halves);
  if (halves[0] != 0) return static_cast<size_t>(std::countr_zero(halves[0])) / 8;
  if (halves[1] != 0) return 8 + static_cast<size_t>(std::countr_zero(halves[1])) / 8;
  return 16;
}

static size_t FindStop(const uint8_t* bytes, size_t n) {
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 16 <= n; i += 16) {
      ByteLanes v;
      std::memcpy(&v, bytes + i, sizeof v);
      ByteLanes hits = (v == '\r') | (v == '\n') | (v == CtrlZ);
      size_t lane = FirstLaneSet(hits);
      if (lane < 16) return i + lane;
    }
  }
  while (i < n && !StopBytes[bytes[i]]) ++i;
  return i;
}

uint16_t AtEndOfData(TextFileBlock& f, bool* atEnd) {
  if (f.FileState != StateInput) return ErrorNotOpenForInput;
  if (f.NextIndex == f.FillCount) {
    uint16_t e = f.TransferRoutine(f);
    if (e != 0) return e;
  }
  *atEnd = f.NextIndex == f.FillCount || f.BufferRef[f.NextIndex] == CtrlZ;
  return 0;
}

// Consumes the line end at NextIndex: CR, LF, or CR and the LF after it.
// A CR that ends the buffer is kept for the next call when bytes were
// handed out with it, since the refill that finds its LF would overwrite
// them.
static uint16_t ConsumeLineEnd(TextFileBlock& f, bool handedOut, bool* lineEnded) {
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
    uint16_t e = f.TransferRoutine(f);
    if (e != 0) return e;
  }
  if (f.NextIndex < f.FillCount && f.BufferRef[f.NextIndex] == '\n') ++f.NextIndex;
  return 0;
}

uint16_t ReadLinePiece(TextFileBlock& f, std::string_view* piece, bool* lineEnded) {
  bool atEnd = false;
  *piece = {};
  uint16_t e = AtEndOfData(f, &atEnd);
  if (e != 0) return e;
  *lineEnded = atEnd;
  if (!atEnd) {
    const uint8_t* start = f.BufferRef + f.NextIndex;
    size_t n = FindStop(start, static_cast<size_t>(f.FillCount - f.NextIndex));
    *piece = std::string_view(reinterpret_cast<const char*>(start), n);
    f.NextIndex = static_cast<uint16_t>(f.NextIndex + n);
    if (f.NextIndex < f.FillCount) e = ConsumeLineEnd(f, n > 0, lineEnded);
  }
  if (e == 0 && *lineEnded) e = f.FlushRoutine(f);
  return e;
}

uint16_t ReadLine(TextFileBlock& f, std::string& line) {
  line.clear();
  bool lineEnded = false;
  while (!lineEnded) {
    std::string_view piece;
    uint16_t e = ReadLinePiece(f, &piece, &lineEnded);
    if (e != 0) return e;
    line.append(piece.substr(0, 255 - std::min<size_t>(line.size(), 255)));
  }
  return 0;
}

// ---- Writing and closing -------------------------------------------------------------

uint16_t WriteText(TextFileBlock& f, std::string_view text) {
  if (f.FileState != StateOutput) return ErrorNotOpenForOutput;
  while (!text.empty()) {
    size_t take = std::min<size_t>(text.size(), f.BufferCapacity - f.NextIndex);
    std::memcpy(f.BufferRef + f.NextIndex, text.data(), take);
    f.NextIndex = static_cast<uint16_t>(f.NextIndex + take);
    text.remove_prefix(take);
    if (f.NextIndex == f.BufferCapacity) {
      uint16_t e = f.TransferRoutine(f);
      if (e != 0) return e;
    }
  }
  return f.FlushRoutine(f);
}

uint16_t WriteLineEnd(TextFileBlock& f) { return WriteText(f, "\r\n"); }

uint16_t CloseText(TextFileBlock& f) {
  if (f.FileState != StateInput && f.FileState != StateOutput) return ErrorNotOpen;
  uint16_t transfer = f.FileState == StateOutput ? f.TransferRoutine(f) : 0;
  uint16_t close = f.CloseRoutine(f);
  f.FileState = StateClosed;
  return transfer != 0 ? transfer : close;
}
