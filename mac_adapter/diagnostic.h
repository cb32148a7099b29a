// logDiagnostic: one prefixed line on standard error.
#pragma once

#include <string_view>

namespace adapter {

/// Writes "[mac-adapter] " + `message` + a line feed to standard error in one operation.
/// No lock, no buffering; callable from any thread; failures are ignored.
void logDiagnostic(std::string_view message);

}  // namespace adapter
