// Whether a list changed while it was copied. A host that locks what it
// writes cannot change a list under palvorn's lock; one that takes no lock
// (DOSBox, DOS without SHARE, an editor, a Linux tool) can, and its writes
// show in the list's stamp (platform/dos_files.h).
#pragma once

#include <cstdint>

#include "platform/dos_files.h"
#include "share/text_file.h"

// A list whose last change is more recent than this may be in the middle
// of a rewrite whose writer pauses between its pieces: it is copied only
// once it has been left alone this long. A writer that pauses longer
// within one rewrite cannot be told from one that has finished.
constexpr int64_t ListQuietMs = 100;

// A file that another process empties (an open that cuts it, as a copy
// over it makes) shows its new size before its new times: for as long as
// the system takes to free its blocks, longer when that process is kept
// waiting. An empty list is trusted only when it is still the same a
// while later.
constexpr uint32_t EmptyListRecheckMs = ListQuietMs;

struct ListWatch {
  DosFileStamp Before;  // the list when its copy began
};

// Waits, up to a second, for the list to have been left alone for
// ListQuietMs, and notes its stamp: *quiet false when it kept changing.
[[nodiscard]] uint16_t StartListWatch(const TextFileBlock& f, ListWatch* watch, bool* quiet);
// After the copy: *changed when the list is not as it was at the start
// (an empty one looked at again, EmptyListRecheckMs later).
[[nodiscard]] uint16_t ListChangedSince(const TextFileBlock& f, const ListWatch& watch,
                                        bool* changed);
