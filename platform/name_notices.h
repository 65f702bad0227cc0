// The notices a name leaves for the console when it named nothing for a
// reason the host's operator should hear: the platform layers note them
// as they resolve names, DosNameNotice hands them out.
#pragma once

#include <string_view>

#include "platform/name_rules.h"

// A drive without a directory, once per letter and kind in a run.
void NoteDrive(DriveNotice notice, char letter);
// A short alias that fits several long names, each time it is met.
void NoteAmbiguousAlias(std::string_view component);
