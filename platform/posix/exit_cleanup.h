// What the file services must undo when the process ends early: the
// region locks still held and an output file not yet put in place.
#pragma once

void DosReleaseForExit();
// True when a break or a termination signal waits to be acted on.
bool HostSignalPending();
