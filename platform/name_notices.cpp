// The notices of names that named nothing, queued in the order they were
// met until the console asks for them.
#include "platform/name_notices.h"

#include <deque>

#include "platform/dos_files.h"

static struct {
  bool Quiet = false;      // names looked at ahead of their time leave nothing
  uint32_t Shown[2] = {};  // bit n: drive 'A' + n noted unmapped [0], missing [1]
  std::deque<NameNotice> Waiting;
} Notices;  // owned here

void DosQuietNames(bool quiet) { Notices.Quiet = quiet; }

void NoteDrive(DriveNotice notice, char letter) {
  if (notice == DriveNotice::None || Notices.Quiet) return;
  bool missing = notice == DriveNotice::Missing;
  uint32_t bit = 1u << (letter - 'A');
  if ((Notices.Shown[missing] & bit) != 0) return;
  Notices.Shown[missing] |= bit;
  Notices.Waiting.push_back({missing ? NameNoticeKind::MissingDrive : NameNoticeKind::UnmappedDrive,
                             std::string(1, letter)});
}

void NoteAmbiguousAlias(std::string_view component) {
  if (Notices.Quiet) return;
  Notices.Waiting.push_back({NameNoticeKind::AmbiguousAlias, std::string(component)});
}

bool DosNameNotice(NameNotice* notice) {
  if (Notices.Waiting.empty()) return false;
  *notice = std::move(Notices.Waiting.front());
  Notices.Waiting.pop_front();
  return true;
}
