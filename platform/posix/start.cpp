// The executable's first own code: the break and termination handlers go
// in before the C++ library and the program initialise anything, so that
// a Ctrl-C at any moment of the run ends it as a break. Linked into the
// program only, never into the tests.
#include "platform/host.h"

// Run by the dynamic loader before every other initialiser of the process
// (the executable's .preinit_array).
[[gnu::used, gnu::section(".preinit_array")]] static void (*const StartFirst)() = HostStart;
