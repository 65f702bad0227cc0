// SharedTextFile, the driver for text files the host holds open: one file
// service call per 128-byte buffer, the open through AccessMode, and DOS's
// Ctrl-Z ending handled when appending and closing.
#include "share/shared_text.h"

#include "platform/dos_files.h"
#include "share/sharing.h"

bool CtrlZOnClose = false;

void PrepareSharedText(TextFileBlock& f, std::string_view name) {
  BindText(f, name, SharedTextOpen);
}

// The host's files are read, or appended to; never made anew: palvorn
// makes only its own list, through the ordinary driver, which puts it in
// place when it is complete. An open for writing is refused.
DosError SharedTextOpen(TextFileBlock& f) {
  if (f.FileState == StateOutput) return DosAccessDenied;
  DosHandle handle = 0;
  DosError e = OpenTextFile(f, AccessMode, &handle);
  if (e != 0) return e;
  f.FileHandle = handle;
  f.CloseRoutine = SharedTextClose;
  if (f.FileState == StateAppend) {
    e = PositionForAppend(f);
    if (e != 0) {
      (void)DosClose(handle);  // the layer counts the file as closed
      return e;
    }
    f.FileState = StateOutput;
  }
  f.TransferRoutine = f.FileState == StateInput ? SharedTextRead : SharedTextWrite;
  f.FlushRoutine = SharedTextFlush;
  f.NextIndex = 0;
  f.FillCount = 0;
  return 0;
}

DosError SharedTextRead(TextFileBlock& f) {
  uint16_t got = 0;
  DosError e = DosRead(f.FileHandle, f.BufferRef, TextBufferSize, &got);  // BufferCapacity is 128
  if (e != 0) return e;
  TakeRefill(f, f.BufferRef, got);
  return 0;
}

// The buffer becomes the file services' own window on the file: its bytes
// are read where they stand, not copied into OwnBuffer first. Reading
// never stores into the buffer, so the window may be the services' own.
static DosError SharedTextReadWindow(TextFileBlock& f) {
  const uint8_t* bytes = nullptr;
  uint32_t got = 0;
  DosError e = DosReadWindow(f.FileHandle, ListWindowSize, &bytes, &got);
  if (e != 0) return e;
  f.BufferRef = const_cast<uint8_t*>(bytes);
  f.BufferCapacity = ListWindowSize;
  TakeRefill(f, bytes, got);
  return 0;
}

void ReadInWindows(TextFileBlock& f) {
  if (f.FileState == StateInput && f.TransferRoutine == SharedTextRead) {
    f.TransferRoutine = SharedTextReadWindow;
  }
}

// A write of the waiting bytes; with none waiting it cuts the file at its
// position, which is how PositionForAppend drops a Ctrl-Z.
DosError SharedTextWrite(TextFileBlock& f) {
  DosError e = DosWrite(f.FileHandle, f.BufferRef, f.NextIndex);
  if (e != 0) return e;
  f.NextIndex = 0;
  f.FillCount = 0;
  return 0;
}

DosError SharedTextFlush(TextFileBlock&) { return 0; }

DosError SharedTextClose(TextFileBlock& f) {
  if (f.FileState == StateOutput && CtrlZOnClose) {
    f.OwnBuffer[0] = CtrlZ;
    f.BufferRef = f.OwnBuffer;
    f.NextIndex = 1;
    DosError e = SharedTextWrite(f);
    if (e != 0) {
      (void)DosClose(f.FileHandle);  // the layer counts the file as closed
      return e;
    }
  }
  DosError e = DosClose(f.FileHandle);
  f.NextIndex = 0;
  f.FillCount = 0;
  return e;
}

// Places the position at the end of the file's data: a DOS editor may have
// left a Ctrl-Z in the last block, and text appended after it would be lost
// to every reader.
DosError PositionForAppend(TextFileBlock& f) {
  uint32_t size = 0, position = 0;
  DosError e = DosSeek(f.FileHandle, 0, SeekFrom::End, &size);
  if (e != 0) return e;
  uint32_t start = size >= TextBufferSize ? size - TextBufferSize : 0;
  e = DosSeek(f.FileHandle, static_cast<int32_t>(start), SeekFrom::Start, &position);
  if (e == 0) e = SharedTextRead(f);
  if (e != 0) return e;
  f.NextIndex = 0;
  while (f.NextIndex < f.FillCount && f.OwnBuffer[f.NextIndex] != CtrlZ) ++f.NextIndex;
  if (f.NextIndex == f.FillCount) return 0;
  e = DosSeek(f.FileHandle, static_cast<int32_t>(start + f.NextIndex), SeekFrom::Start,
              &position);
  if (e != 0) return e;
  f.NextIndex = 0;
  return SharedTextWrite(f);
}
