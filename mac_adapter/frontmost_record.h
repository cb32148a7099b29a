// The frontmost-application record of a running application, as events and answers carry it.
#pragma once

#include <cstdint>

#include "adapter_core/adapter_protocol.h"
#include "mac_adapter/workspace.h"

namespace adapter {

/// Milliseconds since 1970 from seconds since 1970: multiplied by 1000 and rounded to
/// the nearest whole number, halves away from zero.
std::int64_t millisecondsSince1970(double secondsSince1970);

/// The record of a running application, stamped with the current wall-clock time. Main
/// thread only, like the application's properties.
FrontmostApp makeFrontmostApp(const RunningApplication& app);

}  // namespace adapter
