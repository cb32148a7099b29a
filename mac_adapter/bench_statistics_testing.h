// Order statistics and durations as the benchmarks report them.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace adapter::testing {

/// The value at fraction `q` (0 to 1) of the samples, by nearest rank; 0 when there are none.
inline double percentile(std::vector<double> samples, double q) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto rank = static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(rank, samples.size() - 1)];
}

/// The median by nearest rank: of an even count, the upper of the two middle samples.
inline double median(std::vector<double> samples) { return percentile(std::move(samples), 0.5); }

/// `duration` in milliseconds.
inline double milliseconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

/// Prints one row of latencies: `what`, then the median, the 99th percentile and the maximum of
/// `samples` (milliseconds), and their count.
inline void printLatencies(const char* what, const std::vector<double>& samples) {
  std::printf("%-58s p50 %7.3f ms  p99 %7.3f ms  max %7.3f ms  (n=%zu)\n", what,
              percentile(samples, 0.5), percentile(samples, 0.99), percentile(samples, 1.0),
              samples.size());
}

}  // namespace adapter::testing
