// readyLineTimes: how long the adapter takes from its start to its ready line, for benchmarks.
#include "mac_adapter/platform/linux/display/ready_line_bench_testing.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "mac_adapter/bench_statistics_testing.h"

namespace adapter::testing {

std::vector<double> readyLineTimes(const char* bench, int starts,
                                   const std::function<std::unique_ptr<ChildProcess>()>& start) {
  std::vector<double> samples;
  for (int i = 0; i < starts; ++i) {
    const auto startedAt = std::chrono::steady_clock::now();
    auto adapter = start();
    if (adapter->readLines(1).empty()) {
      std::fprintf(stderr, "%s: no ready line\n", bench);
      std::exit(1);
    }
    samples.push_back(milliseconds(std::chrono::steady_clock::now() - startedAt));
    adapter->closeStdin();
    adapter->waitForExit();
  }
  return samples;
}

}  // namespace adapter::testing
