// The frontmost-application record: the application's properties and the time stamp.
#include "mac_adapter/frontmost_record.h"

#include <chrono>
#include <cmath>

namespace adapter {

std::int64_t millisecondsSince1970(double secondsSince1970) {
  return static_cast<std::int64_t>(std::round(secondsSince1970 * 1000.0));
}

FrontmostApp makeFrontmostApp(const RunningApplication& app) {
  FrontmostApp record;
  record.bundleId = app.bundleIdentifier();
  record.name = app.localizedName();
  record.pid = app.processIdentifier();
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  record.atMs = millisecondsSince1970(std::chrono::duration<double>(now).count());
  return record;
}

}  // namespace adapter
