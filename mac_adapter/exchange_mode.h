// Exchange mode run from the command line: the swap, the answer line and the usage errors.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "adapter_core/exchange.h"

namespace adapter {

/// Exit status of exchange mode when its answer line could not be written (the swap, if
/// any, stays done).
inline constexpr int exchangeAnswerLostStatus = 1;

/// Runs exchange mode when the arguments select it and returns the exit status: 64 after a
/// usage error (message on standard error; two paths naming one directory are one), 0 after the
/// answer line on standard output, 1 with a diagnostic when that line could not be written
/// (standard output closed, full or a pipe nobody reads). Returns nothing when the arguments do not
/// select exchange mode.
std::optional<int> runExchangeMode(const std::vector<std::string>& arguments);

}  // namespace adapter
