// What the Linux screen asks of the end of a run: whether a break or a
// termination signal waits. The end itself is platform/common/exit_hooks.h.
#pragma once

// True when a break or a termination signal waits to be acted on.
bool HostSignalPending();
