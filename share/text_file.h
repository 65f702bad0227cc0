// The text layer: line-oriented reading and writing of text files through
// a TextFileBlock, whose four routine slots are the file's driver. The
// ordinary driver (plain opens) lives here too; the sharing-aware one is in
// shared_text.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TextFileBlock;
// Every routine takes the block and returns a DOS error number.
using TextRoutine = uint16_t (*)(TextFileBlock&);

constexpr uint16_t StateClosed = 0xD7B0;
constexpr uint16_t StateInput = 0xD7B1;
constexpr uint16_t StateOutput = 0xD7B2;
constexpr uint16_t StateAppend = 0xD7B3;

constexpr uint16_t TextBufferSize = 128;

struct TextFileBlock {
  uint16_t FileHandle = 0xFFFF;
  uint16_t FileState = StateClosed;
  uint16_t BufferCapacity = TextBufferSize;
  uint16_t ReservedWord = 0;
  uint16_t NextIndex = 0;  // reading: next byte to hand out; writing: bytes waiting
  uint16_t FillCount = 0;  // reading: bytes the last refill brought
  uint8_t* BufferRef = nullptr;
  TextRoutine OpenRoutine = nullptr;
  TextRoutine TransferRoutine = nullptr;
  TextRoutine FlushRoutine = nullptr;
  TextRoutine CloseRoutine = nullptr;
  uint8_t CallerData[16] = {};
  std::string PathName;  // passed to the file services whole, however long
  uint8_t OwnBuffer[TextBufferSize] = {};
};

constexpr uint8_t CtrlZ = 0x1A;  // DOS text files end at Ctrl-Z

// Binds the block to the ordinary driver under a name. A block for the
// output list may get a larger buffer (up to 65,535 bytes) of its owner's.
void AssignText(TextFileBlock& f, std::string_view name);

// Open through the block's OpenRoutine (the contract's first rule).
[[nodiscard]] uint16_t OpenTextForInput(TextFileBlock& f);
[[nodiscard]] uint16_t OpenTextForOutput(TextFileBlock& f);
[[nodiscard]] uint16_t OpenTextForAppend(TextFileBlock& f);

// True in *atEnd when the data has ended: a Ctrl-Z or the end of the file
// is next.
[[nodiscard]] uint16_t AtEndOfData(TextFileBlock& f, bool* atEnd);

// Hands out the next bytes of the current line that stand in the buffer,
// up to its line end or the buffer's end; *lineEnded tells whether the
// line ends after them (its line end then consumed). CR, LF and CR LF each
// end a line, and so does the end of the data. The piece stays valid until
// the next call on the block.
[[nodiscard]] uint16_t ReadLinePiece(TextFileBlock& f, std::string_view* piece,
                                     bool* lineEnded);
// Reads one line, keeping its first 255 characters and skipping the rest.
[[nodiscard]] uint16_t ReadLine(TextFileBlock& f, std::string& line);

// Each write is one write statement: the FlushRoutine follows it.
[[nodiscard]] uint16_t WriteText(TextFileBlock& f, std::string_view text);
[[nodiscard]] uint16_t WriteLineEnd(TextFileBlock& f);  // CR LF

[[nodiscard]] uint16_t CloseText(TextFileBlock& f);
