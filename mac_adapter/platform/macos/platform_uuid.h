// The platform UUID from the I/O registry.
#pragma once

#include "mac_adapter/workspace.h"

namespace adapter {

/// IOPlatformExpertDevice's IOPlatformUUID property, read afresh. Callable from any thread.
PlatformUUIDReading readIOPlatformUUID();

}  // namespace adapter
