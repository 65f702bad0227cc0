// The waits as both builds make them (HostWait, platform/host.h): the
// console flushed first, then slices of at most 100 ms with a test for
// the break after each. Each build's layer gives the sleep of one slice
// (platform/posix/host.cpp, platform/win32/host.cpp); the slicing is
// written once, in platform/common/waits.cpp.
#pragma once

#include <cstdint>

// Each host's step: sleeps ms milliseconds (at most 100), or less where a
// break or termination cuts the sleep short.
void HostSleep(uint32_t ms);
