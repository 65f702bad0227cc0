// The executable's first own code: the console handler goes in before the
// program initialises anything, so that a Ctrl-C at any moment of the run
// ends it as a break. Linked into the program only, never into the tests.
#include "platform/host.h"

[[gnu::constructor(101)]] static void StartFirst() { HostStart(); }
