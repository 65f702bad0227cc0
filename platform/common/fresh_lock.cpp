// Whether a hidden fresh list is abandoned. The lock says so wherever its
// run ran (another PID namespace, Wine beside Linux, another machine), so
// it comes first; the process number, which means nothing across those,
// only where the lock cannot tell.
#include "platform/common/fresh_lock.h"

bool HiddenListAbandoned(FreshLock probe, uint32_t pid) {
  return probe == FreshLock::Taken || (probe == FreshLock::Unknown && HiddenListProcessGone(pid));
}
