// Benchmark of a desktop entry index's first catalog over 1,000 desktop entries (what naming the
// first window waits for), beside a later catalog with nothing changed.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "mac_adapter/platform/linux/desktop_entries/desktop_entry_index.h"
#include "mac_adapter/platform/linux/desktop_entries/desktop_files_testing.h"
#include "mac_adapter/platform/linux/foreign_paths.h"

namespace adapter {
namespace {

namespace fs = std::filesystem;

constexpr int entryCount = 1000;

/// 1,000 desktop files as distributions ship them, most at the top of the applications folder, a
/// hundred in four subfolders.
class EntryLayout {
 public:
  EntryLayout() {
    std::string pattern = (fs::temp_directory_path() / "entry-index-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    for (int index = 0; index < entryCount; ++index) {
      const std::string subfolder = index < 100 ? "/suite" + std::to_string(index % 4) : "";
      testing::writeDesktopFile(root_ + "/data/applications" + subfolder + "/org.example.app" +
                                    std::to_string(index) + ".desktop",
                                "App " + std::to_string(index), testing::benchmarkEntryKeys(index));
    }
    fs::create_directories(root_ + "/config");
  }
  ~EntryLayout() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  DesktopEnvironment environment() const {
    return {{root_ + "/data"}, {root_ + "/config"}, "de_DE.UTF-8", {"XFCE"}};
  }

 private:
  std::string root_;
};

const EntryLayout& layout() {
  static const EntryLayout instance;
  return instance;
}

/// range(0): 1 for a fresh index each time (its first catalog), 0 for the same index again.
void entryCatalog(benchmark::State& state) {
  const bool first = state.range(0) == 1;
  state.SetLabel(first ? "first catalog, 1,000 entries" : "catalog again, nothing changed");
  const auto environment = layout().environment();
  ForeignPaths foreignPaths([](std::string_view) {});
  DesktopEntryLimits limits;
  limits.foreignPaths = &foreignPaths;
  auto index = std::make_unique<DesktopEntryIndex>([](std::string_view) {}, limits);
  if (index->catalog(environment)->known().size() != entryCount) {
    state.SkipWithError("the catalog missed entries");
    return;
  }
  for (auto _ : state) {
    if (first) {
      state.PauseTiming();
      index = std::make_unique<DesktopEntryIndex>([](std::string_view) {}, limits);
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(index->catalog(environment)->known().size());
  }
}

BENCHMARK(entryCatalog)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace adapter
