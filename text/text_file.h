// The text layer: line-oriented reading and writing of text files through
// a TextFileBlock, whose four routine slots are the file's driver. The
// ordinary driver (plain opens) lives here too; the sharing-aware one is in
// share/shared_text.h.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/dos_errors.h"

struct TextFileBlock;
struct ListDigest;
// Every routine takes the block and returns a DOS error number, or the
// layer's own 103 to 105 for a block used in the wrong state.
using TextRoutine = DosError (*)(TextFileBlock&);

// The block's state words (and the record files' 0xD7B4 in share/sharing.h):
// words far from 0 and from small numbers, so that a block written over
// is not taken for an open one.
constexpr uint16_t StateClosed = 0xD7B0;
constexpr uint16_t StateInput = 0xD7B1;
constexpr uint16_t StateOutput = 0xD7B2;
constexpr uint16_t StateAppend = 0xD7B3;

constexpr uint16_t TextBufferSize = 128;

struct TextFileBlock {
  uint16_t FileHandle = 0xFFFF;
  uint16_t FileState = StateClosed;
  uint32_t BufferCapacity = TextBufferSize;  // 128, but for the master list and a window
  uint32_t NextIndex = 0;  // reading: next byte to hand out; writing: bytes waiting
  uint32_t FillCount = 0;  // reading: bytes the last refill brought
  uint64_t BytesWritten = 0;  // writing: bytes the ordinary driver has passed to the file
  uint8_t* BufferRef = nullptr;
  TextRoutine OpenRoutine = nullptr;
  TextRoutine TransferRoutine = nullptr;
  TextRoutine FlushRoutine = nullptr;
  TextRoutine CloseRoutine = nullptr;
  ListDigest* Digest = nullptr;  // reading: when set, takes the bytes of every refill
  bool HandedOn = false;  // FileHandle is a file handed to the block for its next open
  std::string PathName;  // passed to the file services whole, however long
  uint8_t OwnBuffer[TextBufferSize] = {};
};

constexpr uint8_t CtrlZ = 0x1A;  // DOS text files end at Ctrl-Z

// What every driver's refill ends with: the block reads its got new bytes
// from the start, and its digest, when it has one, takes them. bytes is
// where they stand (the block's buffer, or a window of the file services).
void TakeRefill(TextFileBlock& f, const uint8_t* bytes, uint32_t got);

// Binds the block, closed, to a driver under a name: its own buffer, and
// openRoutine for its next open. Every driver's binding starts here.
void BindText(TextFileBlock& f, std::string_view name, TextRoutine openRoutine);

// Binds the block to the ordinary driver under a name. A block for the
// output list may get a larger buffer of its owner's, written whole when
// full.
void AssignText(TextFileBlock& f, std::string_view name);

// The open-mode byte of the ordinary driver's open for reading: read only,
// compatibility.
constexpr uint8_t PlainReadMode = 0;

// Hands the bound block a file that the caller has just opened under the
// block's name as its driver's open would open it: the block's next open
// takes that handle instead of opening the name again. The block owns the
// handle from here on.
void HandTextOn(TextFileBlock& f, uint16_t handle);
// A driver's open of an existing file: the handle handed to the block,
// taken once, else the block's name opened with mode.
[[nodiscard]] DosError OpenTextFile(TextFileBlock& f, uint8_t mode, uint16_t* handle);

// Open through the block's OpenRoutine, which every driver sets.
[[nodiscard]] DosError OpenTextForInput(TextFileBlock& f);
[[nodiscard]] DosError OpenTextForOutput(TextFileBlock& f);
[[nodiscard]] DosError OpenTextForAppend(TextFileBlock& f);

// True in *atEnd when the data has ended: a Ctrl-Z or the end of the file
// is next.
[[nodiscard]] DosError AtEndOfData(TextFileBlock& f, bool* atEnd);

// Hands out the next bytes of the current line that stand in the buffer,
// up to its line end or the buffer's end; *lineEnded tells whether the
// line ends after them (its line end then consumed). CR, LF and CR LF each
// end a line, and so does the end of the data. The piece stays valid until
// the next call on the block.
[[nodiscard]] DosError ReadLinePiece(TextFileBlock& f, std::string_view* piece,
                                     bool* lineEnded);
// Reads one line, keeping its first 255 characters and skipping the rest.
[[nodiscard]] DosError ReadLine(TextFileBlock& f, std::string& line);

// A piece of a line as it stands in the buffer: Length bytes of text from
// index Start, and whether the line ends after them. When it does, its line
// end has been consumed; CrLf tells that the line end was the two bytes CR
// LF right behind the text in the buffer (Start + Length and the next).
struct LinePiece {
  uint32_t Start;
  uint32_t Length;
  bool LineEnded;
  bool CrLf;
};

// Hands out everything that stands in the buffer (refilled first when it is
// empty) as pieces of lines, in order, up to room pieces: every line that
// ends in the buffer, then the start of one that goes on (or ends with the
// data: the next call then hands out nothing). *count 0 means the data has
// ended. The lines follow the rules of ReadLinePiece, the FlushRoutine
// follows each line read, and the pieces stay valid until the next call on
// the block. A piece that does not end its line is never empty.
[[nodiscard]] DosError ReadLinePieces(TextFileBlock& f, LinePiece* pieces, size_t room,
                                      size_t* count);

// Hands out whole lines that stand in the buffer from NextIndex on
// (refilled first when it is empty), as long as each of them ends in CR
// LF, and no more than CrLfRunMost bytes: *run holds their bytes, line
// ends included, and bit k of crs[k / 64] is set for each CR among them,
// the last byte of a line before its LF. NextIndex moves past them, and
// the FlushRoutine follows them once: a run of lines is one read. No
// Ctrl-Z is among them. *run is empty when the next line does not end so
// within the buffer (another line end, a Ctrl-Z, the buffer's end, the
// data's end): ReadLinePieces reads on from there.
constexpr size_t CrLfRunMost = 4096;
[[nodiscard]] DosError ReadCrLfLines(TextFileBlock& f, std::string_view* run,
                                     uint64_t (&crs)[CrLfRunMost / 64]);

// Reading starts again at the file's first byte.
[[nodiscard]] DosError RewindText(TextFileBlock& f);

// Each write is one write statement: the FlushRoutine follows it.
[[nodiscard]] DosError WriteText(TextFileBlock& f, std::string_view text);
[[nodiscard]] DosError WriteLineEnd(TextFileBlock& f);  // CR LF

// A write statement in parts: PutText stores text as WriteText does, and
// EndWriteStatement calls the FlushRoutine once for all the parts. A part
// that fits into the buffer without filling it is stored right here.
[[nodiscard]] DosError PutTextThroughTransfers(TextFileBlock& f, std::string_view text);
[[nodiscard]] inline DosError PutText(TextFileBlock& f, std::string_view text) {
  if (f.FileState != StateOutput || text.size() >= size_t{f.BufferCapacity} - f.NextIndex) {
    return PutTextThroughTransfers(f, text);
  }
  std::memcpy(f.BufferRef + f.NextIndex, text.data(), text.size());
  f.NextIndex = static_cast<uint32_t>(f.NextIndex + text.size());
  return 0;
}
[[nodiscard]] inline DosError EndWriteStatement(TextFileBlock& f) { return f.FlushRoutine(f); }

[[nodiscard]] DosError CloseText(TextFileBlock& f);
