// Whether a copy of a list can be trusted. A host that locks what it
// writes cannot change a list under palvorn's lock; one that takes no lock
// (DOSBox, DOS without SHARE, an editor, a Linux tool) can, and its writes
// show in the list's stamp (platform/dos_files.h), though not always at
// once: a stalled write stamps the file when it starts, a truncation
// shows the new size before the new times, stores through a shared
// mapping land after the stamp moved, or move nothing at all (tmpfs), and
// a writer may pause in the middle of a rewrite.
//
// The rules:
// - Every list is looked at once at the start of the run (its first look).
// - A list whose last change lies less than ListWindowMs back, by the
//   files' own clock, may be in the middle of a rewrite: its copy is
//   hashed as the bytes pass, and published only when a second reading,
//   taken once the change lies a window back, agrees with it (the same
//   file under the name, the same stamp, the same bytes). Every list
//   changed before the run reaches that age within one window of the
//   first look, so a run waits at most one window for all of them. One
//   changed within the last ListQuietMs is being written now: its copy
//   waits until it has been left alone that long, within its window.
// - An older list is trusted on its stamp: the same before and after the
//   copy. A list still cutting its blocks away (an empty one holding
//   any) is looked at again CutListRecheckMs after that stamp was first
//   seen, at its first look when that saw it so; an empty list that holds
//   no blocks costs no look again.
// - A list whose size moved since its first look while its times did
//   not, or whose copy met the end of the file before the size its stamp
//   had, is being cut: it is copied again.
// - The files' clock is taken as ours but where the files say otherwise:
//   palvorn's own fresh list tells how far its volume's clock is ahead or
//   behind, a change time ahead of ours that the clock there is at least
//   that far ahead, a change seen between two looks that it is at most so
//   far ahead. A clock ahead never makes a change look old.
// What no rule sees: a writer that pauses for longer than the window in
// the middle of a rewrite, stores through a mapping whose pages stay
// dirty across runs (no stamp moves, and the stores come after the
// window), and a clock behind by more than the window on a volume where
// palvorn has neither made a file nor seen a change.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"
#include "text/list_digest.h"
#include "text/text_file.h"

// The window: a DOS program in DOSBox at its default speed rewrites a list
// of 100 KB line by line in 116 to 136 ms, its writes reaching the file
// 4 KB at a time with pauses of 5.7 ms (at most 7 ms); the window leaves
// room for programs that take many times as long for a line, for a
// writer's own pauses and for the error of the files' clock.
constexpr int64_t ListWindowMs = 500;
// How long a truncation may keep a list's new size ahead of its times.
constexpr int64_t CutListRecheckMs = 100;
// A list changed more recently than this is being written now: its copy
// waits until it has been left alone that long (for a second at most,
// then no copy is worth making), since a copy made now is wasted.
constexpr int64_t ListQuietMs = 100;

// The first look at the lists of the run's areas, before the first of
// them; ownList is palvorn's own fresh list, made a moment ago. Names
// that name nothing leave no notice here.
void FirstLookAtLists(const std::vector<std::string>& paths, DosHandle ownList);
// True when the list was there at its first look: missing now, it is
// being changed (renamed away for a moment, as an editor saves).
bool ListWasThere(std::string_view path);
// True when the name names nothing now (no open is made).
bool ListIsGone(std::string_view path);

struct ListWatch {
  DosFileStamp Before;      // the list when its copy began
  uint64_t LookedAt = 0;    // HostMilliseconds of Before
  bool Checked = false;     // a second reading decides
  uint64_t DueAt = 0;       // HostMilliseconds when the second reading is due
  ListDigest Copy;          // the bytes of the copy, fed by the text layer
};

enum class ListVerdict : uint8_t { Whole, Changed };

// Before a copy from the list's start: notes its stamp and whether the
// copy must be checked, and lets the list's reads feed watch->Copy.
// *changing when the list is being cut now, or kept changing for a
// second: no copy is worth making.
[[nodiscard]] DosError StartListWatch(TextFileBlock& f, std::string_view path, ListWatch* watch,
                                      bool* changing);
// After the copy: Whole when it can be trusted. Waits for a second
// reading that is due, and reads the list again for it.
[[nodiscard]] DosError CheckListCopy(TextFileBlock& f, std::string_view path, ListWatch& watch,
                                     ListVerdict* verdict);
