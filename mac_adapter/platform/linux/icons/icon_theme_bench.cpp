// Benchmarks of themed icon look-ups (warm, missing, cold, the deepest themes) and of SVG
// drawing at three sizes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "mac_adapter/platform/linux/drawing/drawing_process.h"
#include "mac_adapter/platform/linux/drawing/svg_rasterizer.h"
#include "mac_adapter/platform/linux/icons/icon_theme.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

/// A theme tree shaped like a desktop's: a hicolor index of 13 sizes, each also at scale 2,
/// and scalable, in 8 contexts (216 directories), with 300 application icons in each of 7
/// of them; a user theme of its own inheriting hicolor; a pixmaps folder. Written once and
/// left quiet long enough for its listings to be trusted.
class ThemeTree {
 public:
  ThemeTree() {
    const std::string hicolor = root_.path() + "/share/icons/hicolor";
    std::string directories;
    std::string groups;
    const char* contexts[] = {"actions", "apps",      "categories", "devices",
                              "emblems", "mimetypes", "places",     "status"};
    for (int size : {16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256, 512}) {
      for (const char* context : contexts) {
        for (int scale : {1, 2}) {
          const std::string dir = std::to_string(size) + "x" + std::to_string(size) +
                                  (scale == 2 ? "@2/" : "/") + context;
          directories += dir + ",";
          groups += "[" + dir + "]\nSize=" + std::to_string(size) +
                    "\nScale=" + std::to_string(scale) + "\nType=Threshold\n\n";
        }
      }
    }
    for (const char* context : contexts) {
      directories += std::string("scalable/") + context + ",";
      groups += std::string("[scalable/") + context +
                "]\nSize=128\nMinSize=8\nMaxSize=512\nType=Scalable\n\n";
    }
    testing::writeFile(hicolor + "/index.theme",
                       "[Icon Theme]\nName=Hicolor\nDirectories=" + directories + "\n\n" + groups);
    for (const char* dir : {"16x16/apps", "22x22/apps", "32x32/apps", "48x48/apps", "128x128/apps",
                            "256x256/apps", "scalable/apps"}) {
      const bool svg = std::string_view(dir).starts_with("scalable");
      for (int i = 0; i < 300; ++i) {
        testing::writeFile(
            hicolor + "/" + dir + "/app" + std::to_string(i) + (svg ? ".svg" : ".png"), "");
      }
    }
    testing::writeFile(root_.path() + "/share/icons/Custom/index.theme",
                       "[Icon Theme]\nInherits=hicolor\nDirectories=48x48/apps,scalable/apps\n"
                       "[48x48/apps]\nSize=48\nType=Fixed\n"
                       "[scalable/apps]\nSize=48\nMinSize=16\nMaxSize=256\nType=Scalable\n");
    testing::writeFile(root_.path() + "/share/icons/Custom/48x48/apps/own.png", "");
    testing::writeFile(root_.path() + "/share/pixmaps/legacy.png", "");
    places_.baseDirectories = {root_.path() + "/home/.icons",
                               root_.path() + "/home/.local/share/icons",
                               root_.path() + "/share/icons", root_.path() + "/share/pixmaps"};
    places_.userTheme = "Custom";
    std::this_thread::sleep_for(std::chrono::nanoseconds(DirectoryListings::racyWindowNs) +
                                std::chrono::milliseconds(200));
  }

  const IconSearchPlaces& places() const { return places_; }

 private:
  testing::TemporaryDirectory root_;
  IconSearchPlaces places_;
};

const ThemeTree& tree() {
  static const ThemeTree instance;
  return instance;
}

/// One look-up of `name` at 64 pixels, the lookup kept across iterations.
void lookupWarm(benchmark::State& state, const char* name) {
  IconThemeLookup lookup;
  benchmark::DoNotOptimize(lookup.find(tree().places(), name, 64));
  const std::uint64_t reads = lookup.listings().readCount();
  for (auto _ : state) benchmark::DoNotOptimize(lookup.find(tree().places(), name, 64));
  state.counters["listings_read"] = static_cast<double>(lookup.listings().readCount() - reads);
}

void BM_ThemedIconInHicolor(benchmark::State& state) { lookupWarm(state, "app123"); }
void BM_ThemedIconInUserTheme(benchmark::State& state) { lookupWarm(state, "own"); }
void BM_ThemedIconInPixmaps(benchmark::State& state) { lookupWarm(state, "legacy"); }
void BM_ThemedIconMissing(benchmark::State& state) { lookupWarm(state, "absent"); }

/// The first look-up of a process: every index parsed and every directory listed.
void BM_ThemedIconCold(benchmark::State& state) {
  for (auto _ : state) {
    IconThemeLookup lookup;
    benchmark::DoNotOptimize(lookup.find(tree().places(), "app123", 64));
  }
}

/// The worst case of a themed look-up: ten themes inheriting each other, each of 10,000
/// folders (the most an index may list), every folder present on disk with one icon in it.
class DeepThemes {
 public:
  static constexpr int themes = 10;
  static constexpr int folders = 10000;

  DeepThemes() {
    const std::string icons = root_.path() + "/share/icons";
    for (int t = 0; t < themes; ++t) {
      const std::string theme = "Deep" + std::to_string(t);
      std::string directories;
      std::string groups;
      for (int f = 0; f < folders; ++f) {
        const std::string dir = std::string("f") + std::to_string(f);
        directories += dir + ",";
        groups += '[';
        groups += dir;
        groups += "]\nSize=";
        groups += std::to_string(16 + f % 64);
        groups += "\nType=Fixed\n";
        testing::writeFile(icons + "/" + theme + "/" + dir + "/icon" + std::to_string(f) + ".png",
                           "");
      }
      const std::string parent = t + 1 < themes ? "Deep" + std::to_string(t + 1) : "hicolor";
      testing::writeFile(
          icons + "/" + theme + "/index.theme",
          "[Icon Theme]\nInherits=" + parent + "\nDirectories=" + directories + "\n" + groups);
    }
    places_.baseDirectories = {root_.path() + "/home/.local/share/icons",
                               root_.path() + "/home/.icons", icons,
                               root_.path() + "/share/pixmaps"};
    places_.userTheme = "Deep0";
    std::this_thread::sleep_for(std::chrono::nanoseconds(DirectoryListings::racyWindowNs) +
                                std::chrono::milliseconds(200));
  }

  const IconSearchPlaces& places() const { return places_; }

 private:
  testing::TemporaryDirectory root_;
  IconSearchPlaces places_;
};

const DeepThemes& deepThemes() {
  static const DeepThemes instance;
  return instance;
}

/// A missing icon in the deep themes: the first look-up of a process, then the same again.
void BM_DeepThemesMissingFirst(benchmark::State& state) {
  deepThemes();  // Written before the clock starts.
  for (auto _ : state) {
    IconThemeLookup lookup;
    benchmark::DoNotOptimize(lookup.find(deepThemes().places(), "absent", 64));
  }
}

/// The same missing icon asked for again: within the recheck time (kept answer), and after
/// it (a recheck of every folder examined).
void deepMissingAgain(benchmark::State& state, std::chrono::nanoseconds recheck) {
  IconThemeLookup lookup(recheck);
  benchmark::DoNotOptimize(lookup.find(deepThemes().places(), "absent", 64));
  for (auto _ : state) benchmark::DoNotOptimize(lookup.find(deepThemes().places(), "absent", 64));
  state.counters["folders_examined"] = lookup.lastFolderVisits();
}

BENCHMARK(BM_DeepThemesMissingFirst)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(deepMissingAgain, BM_DeepThemesMissingAgain, std::chrono::seconds(1))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(deepMissingAgain, BM_DeepThemesMissingRechecked, std::chrono::nanoseconds(0))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

BENCHMARK(BM_ThemedIconInHicolor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThemedIconInUserTheme)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThemedIconInPixmaps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThemedIconMissing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThemedIconCold)->Unit(benchmark::kMicrosecond);

/// An application-like SVG: gradients, a rounded square, a circle and a path with a stroke.
constexpr std::string_view sampleSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 128 128\">"
    "<defs><linearGradient id=\"a\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
    "<stop offset=\"0\" stop-color=\"#62a0ea\"/><stop offset=\"1\" stop-color=\"#1a5fb4\"/>"
    "</linearGradient><radialGradient id=\"b\"><stop offset=\"0\" stop-color=\"#fff\"/>"
    "<stop offset=\"1\" stop-color=\"#fff\" stop-opacity=\"0\"/></radialGradient></defs>"
    "<rect x=\"8\" y=\"8\" width=\"112\" height=\"112\" rx=\"20\" fill=\"url(#a)\"/>"
    "<circle cx=\"64\" cy=\"58\" r=\"30\" fill=\"url(#b)\" opacity=\"0.6\"/>"
    "<path d=\"M36 92 C 50 70, 78 70, 92 92 S 110 110, 64 112 Z\" fill=\"#f6d32d\" "
    "stroke=\"#613583\" stroke-width=\"4\" stroke-linejoin=\"round\"/></svg>";

void BM_SvgRender(benchmark::State& state) {
  const auto pixels = static_cast<int>(state.range(0));
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(sampleSvg.data()), sampleSvg.size());
  // The first drawing opens librsvg; it is not what is measured.
  if (!SvgRasterizer::draw(bytes, pixels)) {
    state.SkipWithError("librsvg could not draw");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(SvgRasterizer::draw(bytes, pixels));
}

BENCHMARK(BM_SvgRender)->Arg(16)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);

// The same drawings by a warm drawing worker: what the process boundary adds to each.
void BM_SvgRenderByWorker(benchmark::State& state) {
  const auto pixels = static_cast<int>(state.range(0));
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(sampleSvg.data()), sampleSvg.size());
  // The first drawing starts the worker; it is not what is measured.
  if (!DrawingProcess::drawSvg(bytes, pixels).image) {
    state.SkipWithError("the worker could not draw");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(DrawingProcess::drawSvg(bytes, pixels));
}

BENCHMARK(BM_SvgRenderByWorker)->Arg(16)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace adapter
