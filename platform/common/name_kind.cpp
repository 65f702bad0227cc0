// What a device name leads to, the same for both builds' resolvers.
#include "platform/common/name_kind.h"

HostNameKind DeviceKind(NameDevice device) {
  switch (device) {
    case NameDevice::Null: return HostNameKind::NullDevice;
    case NameDevice::Console: return HostNameKind::ConsoleDevice;
    default: return HostNameKind::OtherDevice;
  }
}
