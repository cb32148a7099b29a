// Fuzz target: reading an Info.plist (XML or binary) with its nesting guard in front of the
// parsing library.
//
// The guard must answer for any bytes without reading outside them, and whatever it lets
// through must be parsed or refused without exhausting the stack.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mac_adapter/platform/linux/bundles/bundle_info.h"
#include "mac_adapter/platform/linux/bundles/plist_nesting.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A shallow limit as well as the reader's own, so that walks are also cut short midway.
  adapter::plistNestingWithin(bytes, 2);
  adapter::BundleInfo::parse(bytes);
  return 0;
}
