// Benchmark of listApps end to end over 1,000 desktop entries beside the same over 1,000 bundles,
// warm (the indexes built) and cold (a fresh workspace whose first call builds them).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "mac_adapter/appkit_host.h"
#include "mac_adapter/main_thread_testing.h"
#include "mac_adapter/platform/linux/bundles/bundle_layout_testing.h"
#include "mac_adapter/platform/linux/desktop_entries/desktop_files_testing.h"
#include "mac_adapter/platform/linux/linux_main_loop.h"
#include "mac_adapter/platform/linux/linux_workspace.h"

namespace adapter {
namespace {

namespace fs = std::filesystem;

constexpr int applicationCount = 1000;

/// Two layouts in one temporary folder: a home of bundles, and data directories of desktop
/// entries (most at the top, a hundred in four subfolders), with nothing of the other kind.
class BenchLayouts {
 public:
  BenchLayouts() {
    std::string pattern = (fs::temp_directory_path() / "entries-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    for (int index = 0; index < applicationCount; ++index) {
      const std::string folder = index < 100 ? "/Folder " + std::to_string(index % 4) : "";
      testing::writeFile(root_ + "/bundles/Applications" + folder + "/App " +
                             std::to_string(index) + ".app/Contents/Info.plist",
                         BundleLayout::benchmarkInfoPlist(index, false));
      const std::string subfolder = index < 100 ? "/suite" + std::to_string(index % 4) : "";
      testing::writeDesktopFile(root_ + "/data/applications" + subfolder + "/org.example.app" +
                                    std::to_string(index) + ".desktop",
                                "App " + std::to_string(index), testing::benchmarkEntryKeys(index));
    }
    fs::create_directories(root_ + "/empty");
    // Bundles' Info.plists changed within the last moments are read afresh on every call.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  }
  ~BenchLayouts() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

const BenchLayouts& layouts() {
  static const BenchLayouts instance;
  return instance;
}

std::size_t listAppsOnce(AppKitHost& host, asio::thread_pool& pool) {
  return asio::co_spawn(pool, host.listApps(), asio::use_future).get().size();
}

/// range(0): 0 for bundles, 1 for desktop entries; range(1): 0 warm, 1 cold.
void listApps(benchmark::State& state) {
  const std::string& root = layouts().root();
  const bool entries = state.range(0) == 1;
  const bool cold = state.range(1) == 1;
  state.SetLabel(std::string(entries ? "desktop entries" : "bundles") +
                 (cold ? ", cold" : ", warm"));
  testing::ScopedVariable home("HOME", root + (entries ? "/empty" : "/bundles"));
  testing::ScopedVariable dataHome("XDG_DATA_HOME", root + (entries ? "/data" : "/empty"));
  testing::ScopedVariable dataDirs("XDG_DATA_DIRS", root + "/empty");
  LinuxMainLoop mainLoop;
  testing::MainLoopOnMainThread mainThread(mainLoop);
  asio::thread_pool pool(2);
  auto workspace = std::make_unique<LinuxWorkspace>();
  auto host = std::make_unique<AppKitHost>(*workspace, mainLoop, pool.get_executor(),
                                           [](std::string_view) {});
  if (listAppsOnce(*host, pool) < applicationCount) {
    state.SkipWithError("the listing missed applications");
  } else {
    for (auto _ : state) {
      if (cold) {
        state.PauseTiming();
        host.reset();
        workspace = std::make_unique<LinuxWorkspace>();
        host = std::make_unique<AppKitHost>(*workspace, mainLoop, pool.get_executor(),
                                            [](std::string_view) {});
        state.ResumeTiming();
      }
      benchmark::DoNotOptimize(listAppsOnce(*host, pool));
    }
  }
  mainThread.stop();
}

BENCHMARK(listApps)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace adapter
