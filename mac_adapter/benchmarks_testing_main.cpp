// The module benchmarks' main: thread rules, and benchmarks beside a serving main thread.
#include <benchmark/benchmark.h>

#include "mac_adapter/main_thread_testing.h"
#include "mac_adapter/platform.h"

// Benchmarks that run the platform loop hand it to the main thread, the only one that may run
// it (testing::MainLoopOnMainThread).
int main(int argc, char** argv) {
  adapter::useSecondaryThreadStackSize();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  return adapter::testing::runBesideTheMainThread([] {
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
  });
}
