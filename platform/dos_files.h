// File services in the terms of DOS: 16-bit handles, open-mode bytes and
// DOS error numbers (0 = success); the only file calls palvorn makes, with
// platform/posix, platform/win32 and platform/fake (for tests) behind them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_errors.h"

using DosHandle = uint16_t;

enum class SeekFrom : uint8_t { Start, End };

// Names are DOS names in code page 437, found on the system as DOS finds
// them on the host's own disk. A device (NUL, CON, COM1, ...; in any
// directory, with any extension) is never a file that opens: only the
// output may be one, where NUL writes nothing and CON is standard output.

// Why a name named nothing, where the console says so: its drive has no
// directory (unmapped, Linux only; or mapped to one that is missing), each
// letter once in a run; or it is a short alias that fits several files.
enum class NameNoticeKind : uint8_t { UnmappedDrive, MissingDrive, AmbiguousAlias };
struct NameNotice {
  NameNoticeKind Kind = NameNoticeKind::UnmappedDrive;
  std::string Text;  // the drive letter, or the alias as the name had it
};
// The next notice met since the last call, in order; false when there is
// none. The caller shows it.
bool DosNameNotice(NameNotice* notice);

// Opens an existing regular file. Bits 0-2 of mode are the access (0 read,
// 1 write, 2 both); the sharing bits (0x10-0x40) are Windows' share modes
// there, and select nothing on Linux, which has no deny modes.
[[nodiscard]] DosError DosOpen(std::string_view name, uint8_t mode, DosHandle* handle);
[[nodiscard]] DosError DosRead(DosHandle handle, void* buffer, uint16_t count, uint16_t* got);
// Hands out up to most of the file's next bytes where they already stand,
// in the file services' own buffer, without copying them: *bytes holds
// *got of them (0 at the end of the file). They stay valid until the next
// read of any handle or the next other call on this one; writes to
// another handle leave them be. The position moves past them, as after
// DosRead.
[[nodiscard]] DosError DosReadWindow(DosHandle handle, uint32_t most, const uint8_t** bytes,
                                     uint32_t* got);
// Writes count bytes; a write of 0 bytes cuts the file at the position.
// DOS wrote at most 65,535 bytes a call; the master list goes out in
// larger blocks, which cost the system less per byte.
[[nodiscard]] DosError DosWrite(DosHandle handle, const void* buffer, uint32_t count);
[[nodiscard]] DosError DosSeek(DosHandle handle, int32_t offset, SeekFrom from,
                               uint32_t* position);
[[nodiscard]] DosError DosClose(DosHandle handle);

// The attributes of a name (DOS function 43h). No open is made, so it
// answers for a file that another process holds with a deny mode.
constexpr uint16_t DosAttributeDirectory = 0x10;
constexpr uint16_t DosAttributeDevice = 0x40;  // a device, a FIFO: not a file
[[nodiscard]] DosError DosGetAttributes(std::string_view name, uint16_t* attributes);

// What a file is now, as the system keeps it: which file, its size and
// the times of its last write and its last change. A writer that takes no
// lock changes one of them with every write, so two stamps of one open
// file that are equal say that nothing was written between them, to the
// resolution of the system's file times.
// Cutting says that the file still holds space well beyond its end (an
// empty file any at all): its data is being cut away, as a truncation
// shows the new size before it has freed the blocks and set the times.
struct DosFileStamp {
  uint64_t Volume = 0, Index = 0, Size = 0;
  int64_t Written = 0, Changed = 0;  // in the system's own units
  bool Cutting = false;
  bool operator==(const DosFileStamp&) const = default;
};
[[nodiscard]] DosError DosStampFile(DosHandle handle, DosFileStamp* stamp);
// Milliseconds from the stamp's last change to now by the system's clock,
// negative when the file's clock runs ahead of this one (a file server).
int64_t DosMsSinceChange(const DosFileStamp& stamp);

// While quiet, a name that names nothing leaves no notice for the console
// (NameNotice): a look ahead at names that the run will look up again in
// its own time, when their notices are due.
void DosQuietNames(bool quiet);

// Region locks (DOS function 5Ch).
bool DosSharingInstalled();
[[nodiscard]] DosError DosLock(DosHandle handle, uint32_t offset, uint32_t length);
[[nodiscard]] DosError DosUnlock(DosHandle handle, uint32_t offset, uint32_t length);

// The output list is never written in place: DosCreateReplacing opens a
// fresh file beside the target, DosCommitReplacement flushes it to the
// disk and puts it in the target's place once it has been closed. Until
// then the target is as it was, and every way out of the run removes the
// fresh file. A target that is not a regular file (/dev/null, a FIFO) is
// opened and written directly, and the commit has nothing to do.
[[nodiscard]] DosError DosCreateReplacing(std::string_view name, DosHandle* handle);
// True once the output list of this run went to CON, standard output.
bool DosListIsStandardOutput();
// 0 when the list is in place; DosAccessDenied when the target may not be
// replaced (it is one of this run's inputs, or the system refuses); any
// other number when the flush failed, a failed write of the list. Either
// way the fresh file is gone and the target is as it was.
[[nodiscard]] DosError DosCommitReplacement();
