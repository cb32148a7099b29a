// Benchmarks of the application index over a home of 4,000 bundles: building it, a lookup when
// nothing changed and one after a change, beside the scan of the disk it replaces; and how long
// the main thread keeps posted work waiting while listApps runs.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mac_adapter/appkit_host.h"
#include "mac_adapter/main_thread_testing.h"
#include "mac_adapter/platform/linux/bundles/bundle_catalog.h"
#include "mac_adapter/platform/linux/bundles/bundle_index.h"
#include "mac_adapter/platform/linux/linux_main_loop.h"
#include "mac_adapter/platform/linux/linux_workspace.h"

namespace adapter {
namespace {

namespace fs = std::filesystem;

constexpr int bundleCount = 4000;

/// A temporary home with `bundleCount` bundles (a hundred of them in folders one level down),
/// laid out on first use and removed at exit.
class IndexHome {
 public:
  IndexHome() {
    std::string pattern = (fs::temp_directory_path() / "bundle-index-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    home_ = pattern;
    for (int i = 0; i < bundleCount; ++i) {
      const std::string parent =
          home_ + "/Applications" + (i < 100 ? "/Folder " + std::to_string(i % 4) : std::string());
      const std::string contents = parent + "/App " + std::to_string(i) + ".app/Contents";
      fs::create_directories(contents);
      std::ofstream(contents + "/Info.plist")
          << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>"
             "<key>CFBundleIdentifier</key><string>org.bench.app"
          << i << "</string><key>CFBundleName</key><string>App " << i
          << "</string></dict>\n</plist>\n";
    }
    // Let the plists settle, so that the status checks of the old scan trust them.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  }
  ~IndexHome() {
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }
  const std::string& path() const { return home_; }

 private:
  std::string home_;
};

const IndexHome& indexHome() {
  static const IndexHome home;
  return home;
}

DirectoryContents readListing(const std::string& path) {
  return LinuxWorkspace::readDirectoryContents(path);
}

/// A new index built over the home, Info.plists already parsed (as after the first listing).
void indexBuild(benchmark::State& state) {
  const auto& home = indexHome().path();
  BundleInfoCache infos;
  BundleIndex(infos, readListing).catalog(home);
  for (auto _ : state) {
    BundleIndex index(infos, readListing);
    benchmark::DoNotOptimize(index.catalog(home));
  }
}

/// The same with every Info.plist parsed afresh: the first build of a new process.
void indexBuildCold(benchmark::State& state) {
  const auto& home = indexHome().path();
  for (auto _ : state) {
    BundleInfoCache infos;
    BundleIndex index(infos, readListing);
    benchmark::DoNotOptimize(index.catalog(home));
  }
}

/// A lookup by identifier when nothing changed.
void indexLookup(benchmark::State& state) {
  const auto& home = indexHome().path();
  BundleInfoCache infos;
  BundleIndex index(infos, readListing);
  index.catalog(home);
  for (auto _ : state) {
    benchmark::DoNotOptimize(index.catalog(home)->pathForBundleIdentifier("org.bench.app3999"));
  }
}

/// A lookup after one Info.plist was rewritten.
void indexLookupAfterAChange(benchmark::State& state) {
  const auto& home = indexHome().path();
  BundleInfoCache infos;
  BundleIndex index(infos, readListing);
  index.catalog(home);
  const std::string plist = home + "/Applications/App 3999.app/Contents/Info.plist";
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(plist) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
                            "version=\"1.0\">\n<dict><key>CFBundleIdentifier</key><string>"
                            "org.bench.app3999</string></dict>\n</plist>\n";
    state.ResumeTiming();
    benchmark::DoNotOptimize(index.catalog(home)->pathForBundleIdentifier("org.bench.app3999"));
  }
}

/// What each lookup did before the index: a scan of the roots, the plists checked against
/// their files through the cache.
void scanPerLookup(benchmark::State& state) {
  const auto& home = indexHome().path();
  BundleInfoCache infos;
  BundleCatalog::scan(home, &LinuxWorkspace::listDirectory, infos);
  for (auto _ : state) {
    benchmark::DoNotOptimize(BundleCatalog::scan(home, &LinuxWorkspace::listDirectory, infos)
                                 .pathForBundleIdentifier("org.bench.app3999"));
  }
}

/// The workspace as it answered before the index: a scan of the roots for every lookup and
/// handler list, listings read and plists checked on every call. For comparison only.
class RescanningWorkspace : public LinuxWorkspace {
 public:
  std::optional<std::string> urlForApplicationWithBundleIdentifier(
      const std::string& bundleId) override {
    return scan().pathForBundleIdentifier(bundleId);
  }
  std::vector<std::string> urlsForApplicationsToOpenURL(const std::string&) override {
    return scan().handlersForURLScheme("https");
  }
  std::vector<std::string> urlsForApplicationsToOpenHTML() override {
    return scan().htmlHandlers();
  }
  DirectoryContents contentsOfDirectory(const std::string& path) override {
    return readDirectoryContents(path);
  }
  std::optional<std::string> bundleIdentifierAtPath(const std::string& path) override {
    return infos_.read(path)->bundleIdentifier;
  }

 private:
  BundleCatalog scan() {
    return BundleCatalog::scan(homeDirectory(), &LinuxWorkspace::listDirectory, infos_);
  }
  BundleInfoCache infos_;
};

/// How long work posted to the main thread waits while listApps runs over the 4,000 bundles:
/// one listApps per iteration on a pool of four threads, the main thread a main loop of its
/// own, a probe posted every 200 microseconds. Reported as p50, p99 and max in microseconds,
/// beside the listApps time. Argument 1 runs the workspace as it was before the index; 2 posts
/// the probes for as long with nothing else running.
void mainThreadDuringListApps(benchmark::State& state) {
  // Argument 2 lists nothing: the probes alone, the machine's own noise floor.
  const bool listing = state.range(0) != 2;
  state.SetLabel(state.range(0) == 0 ? "index" : state.range(0) == 1 ? "scan per call" : "idle");
  const auto& home = indexHome().path();
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome != nullptr ? oldHome : "";
  setenv("HOME", home.c_str(), 1);
  {
    std::unique_ptr<LinuxWorkspace> workspace;
    if (state.range(0) == 0) {
      workspace = std::make_unique<LinuxWorkspace>();
    } else {
      workspace = std::make_unique<RescanningWorkspace>();
    }
    LinuxMainLoop mainLoop;
    testing::MainLoopOnMainThread mainThread(mainLoop);
    asio::thread_pool pool(4);
    AppKitHost host(*workspace, mainLoop, pool.get_executor(), [](std::string_view) {});
    // With nothing listing, the probes run for about as long as a listing with the index.
    const auto idleSpan = std::chrono::milliseconds(20);
    std::vector<double> waits;
    std::vector<double> lists;
    std::mutex waitsMutex;
    // The first listing waits for the index; the figures are for the later ones.
    {
      std::atomic<bool> done{false};
      asio::co_spawn(pool, host.listApps(),
                     [&](std::exception_ptr, std::vector<InstalledApp>) { done.store(true); });
      while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto _ : state) {
      std::atomic<bool> done{false};
      const auto begin = std::chrono::steady_clock::now();
      if (listing) {
        asio::co_spawn(pool, host.listApps(),
                       [&](std::exception_ptr, std::vector<InstalledApp>) { done.store(true); });
      }
      while (listing ? !done.load() : std::chrono::steady_clock::now() - begin < idleSpan) {
        const auto posted = std::chrono::steady_clock::now();
        asio::post(mainLoop.executor(), [&, posted] {
          const std::lock_guard lock(waitsMutex);
          waits.push_back(
              std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - posted)
                  .count());
        });
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      lists.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
              .count());
    }
    pool.join();
    mainThread.stop();
    const auto at = [](std::vector<double> values, double q) {
      if (values.empty()) return 0.0;
      std::sort(values.begin(), values.end());
      return values[std::min(values.size() - 1,
                             static_cast<std::size_t>(q * static_cast<double>(values.size())))];
    };
    state.counters["main_wait_p50_us"] = at(waits, 0.5);
    state.counters["main_wait_p99_us"] = at(waits, 0.99);
    state.counters["main_wait_max_us"] = at(waits, 1.0);
    state.counters["probes"] = static_cast<double>(waits.size());
    state.counters["listApps_ms"] = at(lists, 0.5);
  }
  if (oldHome != nullptr) {
    setenv("HOME", savedHome.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

BENCHMARK(indexBuild)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(indexBuildCold)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(indexLookup)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(indexLookupAfterAChange)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(mainThreadDuringListApps)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(scanPerLookup)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace adapter
