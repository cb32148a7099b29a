// Exchange mode run from the command line: the swap, the answer line and the usage errors.
#pragma once

#include <string>
#include <vector>

#include "adapter_core/exchange.h"

namespace adapter {

/// Swaps the two directory entries atomically; 0 or the errno value of the failed call.
std::int32_t renameSwap(const std::string& from, const std::string& to);

/// Runs exchange mode when the arguments select it and returns the exit status: 64 after a
/// usage error (message on standard error), 0 after the answer line on standard output.
/// Returns nothing when the arguments do not select exchange mode.
std::optional<int> runExchangeMode(const std::vector<std::string>& arguments);

}  // namespace adapter
