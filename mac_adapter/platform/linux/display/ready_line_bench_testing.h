// readyLineTimes: how long the adapter takes from its start to its ready line, for benchmarks.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "mac_adapter/child_process_testing.h"

namespace adapter::testing {

/// Starts the adapter `starts` times through `start`, each time until its ready line, then
/// closes its input and waits for it to exit; the milliseconds from each start to its ready
/// line. When a ready line does not come, says so on standard error as `bench` and exits the
/// benchmark with status 1.
std::vector<double> readyLineTimes(const char* bench, int starts,
                                   const std::function<std::unique_ptr<ChildProcess>()>& start);

}  // namespace adapter::testing
