// Benchmark of listApps end to end over a home with 1,000 bundles, beside `find` over the same
// tree as the floor.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mac_adapter/appkit_host.h"
#include "mac_adapter/main_thread_testing.h"
#include "mac_adapter/platform/linux/bundles/bundle_layout_testing.h"
#include "mac_adapter/platform/linux/linux_main_loop.h"
#include "mac_adapter/platform/linux/linux_workspace.h"

namespace adapter {
namespace {

namespace fs = std::filesystem;

constexpr int bundleCount = 1000;
// Most bundles lie directly in ~/Applications, the rest in a few folders one level down.
constexpr int folderCount = 4;
constexpr int bundlesPerFolder = 25;

/// A temporary home with `bundleCount` bundles in its Applications folder; HOME points at it
/// for the life of the object.
class BenchHome {
 public:
  BenchHome() {
    std::string pattern = (fs::temp_directory_path() / "list-apps-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    home_ = pattern;
    applications_ = home_ + "/Applications";
    int index = 0;
    for (int folder = 0; folder < folderCount; ++folder) {
      const std::string parent = applications_ + "/Folder " + std::to_string(folder);
      for (int i = 0; i < bundlesPerFolder; ++i) addBundle(parent, index++);
    }
    while (index < bundleCount) addBundle(applications_, index++);
    // Things the scan passes over.
    std::ofstream(applications_ + "/notes.txt") << "x";
    fs::create_directories(applications_ + "/.Hidden.app/Contents");
    // Installed bundles are seldom minutes old; files changed within the last moments are
    // read afresh every time, since their status may not yet show a further change.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    if (const char* old = std::getenv("HOME")) savedHome_ = old;
    setenv("HOME", home_.c_str(), 1);
  }
  ~BenchHome() {
    if (savedHome_) {
      setenv("HOME", savedHome_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }
  BenchHome(const BenchHome&) = delete;
  BenchHome& operator=(const BenchHome&) = delete;

  const std::string& applications() const { return applications_; }

 private:
  static void addBundle(const std::string& parent, int index) {
    const std::string contents = parent + "/App " + std::to_string(index) + ".app/Contents";
    fs::create_directories(contents);
    testing::writeFile(contents + "/Info.plist", BundleLayout::benchmarkInfoPlist(index, false));
  }

  std::string home_;
  std::string applications_;
  std::optional<std::string> savedHome_;
};

/// Runs one listApps call to its end from the pool, as a command task would, and returns
/// the number of applications listed.
std::size_t listAppsOnce(AppKitHost& host, asio::thread_pool& pool) {
  return asio::co_spawn(pool, host.listApps(), asio::use_future).get().size();
}

/// The one home of the benchmarks, laid out on first use and removed at exit.
const BenchHome& benchHome() {
  static const BenchHome home;
  return home;
}

void listApps(benchmark::State& state) {
  benchHome();
  LinuxWorkspace workspace;
  LinuxMainLoop mainLoop;
  testing::MainLoopOnMainThread mainThread(mainLoop);
  asio::thread_pool pool(2);
  AppKitHost host(workspace, mainLoop, pool.get_executor(), [](std::string_view) {});
  // Warm: the first call fills the page cache and whatever the workspace keeps. Other
  // processes may run bundles of their own, which the listing adds.
  if (listAppsOnce(host, pool) < bundleCount) {
    state.SkipWithError("the listing missed bundles");
  } else {
    for (auto _ : state) benchmark::DoNotOptimize(listAppsOnce(host, pool));
  }
  mainThread.stop();
}

double childrenCPUMilliseconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto ms = [](const timeval& time) { return time.tv_sec * 1e3 + time.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

/// The floor: finding the same bundle directories with find(1), process start included. The
/// CPU column counts this process only; `find_cpu_ms` is the CPU time of the shell and find.
void findFloor(benchmark::State& state) {
  const std::string command =
      "find '" + benchHome().applications() + "' -maxdepth 2 -name '*.app' 2>/dev/null";
  const double childrenBefore = childrenCPUMilliseconds();
  for (auto _ : state) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
      state.SkipWithError("popen failed");
      break;
    }
    std::size_t lines = 0;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) ++lines;
    pclose(pipe);
    benchmark::DoNotOptimize(lines);
  }
  state.counters["find_cpu_ms"] = benchmark::Counter(childrenCPUMilliseconds() - childrenBefore,
                                                     benchmark::Counter::kAvgIterations);
}

BENCHMARK(listApps)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(findFloor)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace adapter
