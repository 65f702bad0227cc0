// Whether a list's copy can be trusted: the first looks, the window, the
// second reading and the files' clock (the rules are in list_watch.h).
#include "share/list_watch.h"

#include <algorithm>

#include "platform/host.h"
#include "share/shared_text.h"
#include "share/sharing.h"

// ---- The files' clock --------------------------------------------------------

// How far the clock that stamps a volume's files runs ahead of ours, in
// milliseconds (behind when negative): 0 until the volume's files say
// otherwise.
struct VolumeClock {
  uint64_t Volume;
  int64_t AheadMs;
};
static std::vector<VolumeClock> Clocks;  // owned here

static VolumeClock& ClockOf(uint64_t volume) {
  for (VolumeClock& clock : Clocks) {
    if (clock.Volume == volume) return clock;
  }
  Clocks.push_back({volume, 0});
  return Clocks.back();
}

// The age of the stamp's last change by its files' clock. Every change
// came before now, so one that the clock there dates later than ours says
// that the clock is at least that far ahead.
static int64_t AgeOfChange(const DosFileStamp& stamp) {
  int64_t since = DosMsSinceChange(stamp);
  VolumeClock& clock = ClockOf(stamp.Volume);
  clock.AheadMs = std::max(clock.AheadMs, -since);
  return since + clock.AheadMs;
}

// A change made since a look msAgo milliseconds back: the clock that
// dated it is at most that far ahead of ours.
static void NoteChangeSince(const DosFileStamp& stamp, uint64_t msAgo) {
  VolumeClock& clock = ClockOf(stamp.Volume);
  clock.AheadMs = std::min(clock.AheadMs, static_cast<int64_t>(msAgo) - DosMsSinceChange(stamp));
}

// ---- The first looks ---------------------------------------------------------

struct FirstLook {
  std::string Path;
  bool There = false;  // it opened, and Stamp is what it was
  DosFileStamp Stamp;
  uint64_t At = 0;     // HostMilliseconds
};
static std::vector<FirstLook> FirstLooks;  // owned here

static const FirstLook* FirstLookOf(std::string_view path) {
  for (const FirstLook& look : FirstLooks) {
    if (look.Path == path) return &look;
  }
  return nullptr;
}

static constexpr uint8_t ReadDenyNone = AccessRead | ShareDenyNone;

static FirstLook LookAt(const std::string& path) {
  FirstLook look{path, false, {}, HostMilliseconds()};
  DosHandle handle = 0;
  if (DosOpen(path, ReadDenyNone, &handle) != 0) return look;
  look.There = DosStampFile(handle, &look.Stamp) == 0;
  (void)DosClose(handle);
  if (look.There) (void)AgeOfChange(look.Stamp);
  return look;
}

// palvorn's own list was made a moment ago: its change time is the
// files' clock of its volume, read now.
void FirstLookAtLists(const std::vector<std::string>& paths, DosHandle ownList) {
  DosFileStamp own;
  if (DosStampFile(ownList, &own) == 0) ClockOf(own.Volume).AheadMs = -DosMsSinceChange(own);
  DosQuietNames(true);
  for (const std::string& path : paths) {
    if (!path.empty() && FirstLookOf(path) == nullptr) FirstLooks.push_back(LookAt(path));
  }
  DosQuietNames(false);
}

bool ListWasThere(std::string_view path) {
  const FirstLook* look = FirstLookOf(path);
  return look != nullptr && look->There;
}

bool ListIsGone(std::string_view path) {
  uint16_t attributes = 0;
  DosError e = DosGetAttributes(path, &attributes);
  return e == DosFileNotFound || e == DosPathNotFound;
}

// ---- Before the copy -----------------------------------------------------------

static bool SameFile(const DosFileStamp& a, const DosFileStamp& b) {
  return a.Volume == b.Volume && a.Index == b.Index;
}

// The size moved and the times stayed: a truncation under way.
static bool CutSinceFirstLook(const FirstLook* first, const DosFileStamp& now) {
  return first != nullptr && first->There && SameFile(first->Stamp, now) &&
         first->Stamp.Size != now.Size && first->Stamp.Written == now.Written &&
         first->Stamp.Changed == now.Changed;
}

// The list's stamp once it has been left alone for ListQuietMs, and its
// age then; false when it kept changing for a second.
static bool StampWhenQuiet(const TextFileBlock& f, ListWatch* watch, int64_t* age,
                           DosError* e) {
  for (uint32_t waited = 0;; ) {
    watch->LookedAt = HostMilliseconds();
    if ((*e = DosStampFile(f.FileHandle, &watch->Before)) != 0) return true;
    *age = AgeOfChange(watch->Before);
    if (*age >= ListQuietMs) return true;
    if (waited >= RetryWaitMs) return false;
    uint32_t ms = static_cast<uint32_t>(ListQuietMs - *age);
    HostWait(ms);
    waited += ms;
  }
}

DosError StartListWatch(TextFileBlock& f, std::string_view path, ListWatch* watch,
                        bool* changing) {
  *watch = ListWatch{};
  int64_t age = 0;
  DosError e = 0;
  *changing = !StampWhenQuiet(f, watch, &age, &e);
  if (e != 0 || *changing) return e;
  const DosFileStamp& before = watch->Before;
  const FirstLook* first = FirstLookOf(path);
  *changing = CutSinceFirstLook(first, before);
  if (*changing) return 0;
  if (age < ListWindowMs) {
    watch->Checked = true;
    watch->DueAt = watch->LookedAt + static_cast<uint64_t>(ListWindowMs - age);
  }
  if (before.Cutting) {  // looked at again a while after this stamp was first seen
    bool seen = first != nullptr && first->There && first->Stamp == before;
    watch->Checked = true;
    watch->DueAt = std::max(watch->DueAt, (seen ? first->At : watch->LookedAt) + CutListRecheckMs);
  }
  StartListDigest(watch->Copy, watch->Checked);
  f.Digest = &watch->Copy;
  return 0;
}

// ---- After the copy --------------------------------------------------------------

static void WaitUntil(uint64_t due) {
  uint64_t now = HostMilliseconds();
  if (due > now) HostWait(static_cast<uint32_t>(due - now));
}

// Whether the name still names the file that was copied: gone, or another
// file (renamed over, an editor's new one), it does not. A name that is
// there but will not open now leaves it to the copied file's stamp.
static bool StillUnderName(std::string_view path, const DosFileStamp& copied) {
  DosHandle handle = 0;
  DosError e = DosOpen(path, ReadDenyNone, &handle);
  if (e == DosFileNotFound || e == DosPathNotFound) return false;
  if (e != 0) return true;
  DosFileStamp named;
  bool stamped = DosStampFile(handle, &named) == 0;
  (void)DosClose(handle);
  return !stamped || SameFile(named, copied);
}

// The list read again from its start, as far as the copy read it.
static DosError ReadAgain(TextFileBlock& f, uint64_t bytes, ListDigest* again) {
  StartListDigest(*again, true);
  if (DosError e = RewindText(f)) return e;  // the text layer's window is gone
  while (again->Bytes < bytes) {
    const uint8_t* window = nullptr;
    uint32_t got = 0;
    if (DosError e = DosReadWindow(f.FileHandle, ListWindowSize, &window, &got)) return e;
    if (got == 0) return 0;
    FeedListDigest(*again, window, static_cast<size_t>(std::min<uint64_t>(got, bytes - again->Bytes)));
  }
  return 0;
}

DosError CheckListCopy(TextFileBlock& f, std::string_view path, ListWatch& watch,
                       ListVerdict* verdict) {
  f.Digest = nullptr;
  *verdict = ListVerdict::Changed;
  const DosFileStamp& before = watch.Before;
  DosFileStamp after;
  if (DosError e = DosStampFile(f.FileHandle, &after)) return e;
  if (after != before) {
    if (after.Changed != before.Changed) NoteChangeSince(after, HostMilliseconds() - watch.LookedAt);
    return 0;
  }
  if (watch.Copy.ReachedEnd && watch.Copy.Bytes < before.Size) return 0;  // cut meanwhile
  if (!watch.Checked) {
    *verdict = ListVerdict::Whole;
    return 0;
  }
  WaitUntil(watch.DueAt);
  if (!StillUnderName(path, before)) return 0;
  ListDigest again;
  if (DosError e = ReadAgain(f, watch.Copy.Bytes, &again)) return e;
  if (DosError e = DosStampFile(f.FileHandle, &after)) return e;
  if (after != before) return 0;
  if (again.Bytes == watch.Copy.Bytes && ListDigestHash(again) == ListDigestHash(watch.Copy)) {
    *verdict = ListVerdict::Whole;
  }
  return 0;
}
