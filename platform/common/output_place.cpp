// What each kind of name means as the output list's place.
#include "platform/common/output_place.h"

OutputPlace OutputPlaceOf(HostNameKind kind) {
  switch (kind) {
    case HostNameKind::File: return OutputPlace::File;
    case HostNameKind::NullDevice: return OutputPlace::NullDevice;
    case HostNameKind::ConsoleDevice: return OutputPlace::StandardOutput;
    case HostNameKind::OtherDevice: return OutputPlace::NoDevice;
    default: return OutputPlace::Nowhere;
  }
}
