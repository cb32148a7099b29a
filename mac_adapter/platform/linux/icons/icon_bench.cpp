// Benchmarks of icon rendering and encoding, each beside its floor of decoding plus encoding.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/icon_rendering.h"
#include "mac_adapter/platform/linux/icons/icon_file_reader.h"
#include "mac_adapter/platform/linux/icons/icon_files_testing.h"
#include "mac_adapter/platform/linux/icons/image_halving.h"
#include "mac_adapter/platform/linux/icons/image_resize.h"
#include "mac_adapter/platform/linux/icons/linux_graphics.h"
#include "mac_adapter/platform/linux/icons/png_codec.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

namespace fs = std::filesystem;

/// A realistic-ish icon: a rounded square with gradients, some noise and a soft edge, on a
/// transparent surround.
RgbaImage sampleIcon(int side, unsigned seed) {
  RgbaImage image{side, side, std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side * 4)};
  std::mt19937 random(seed);
  const double half = side * 0.4;
  const double radius = side * 0.18;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const double qx = std::abs(x + 0.5 - side / 2.0) - half + radius;
      const double qy = std::abs(y + 0.5 - side / 2.0) - half + radius;
      const double distance = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) +
                              std::min(std::max(qx, qy), 0.0) - radius;
      const double coverage = std::clamp(0.5 - distance, 0.0, 1.0);
      if (coverage == 0) continue;
      std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * side + x) * 4];
      const int noise = static_cast<int>(random() % 17) - 8;
      p[0] = static_cast<std::uint8_t>(std::clamp(40 + 180 * x / side + noise, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(90 + 120 * y / side + noise, 0, 255));
      p[2] =
          static_cast<std::uint8_t>(std::clamp(200 - 100 * (x + y) / (2 * side) + noise, 0, 255));
      p[3] = static_cast<std::uint8_t>(std::lround(coverage * 255));
    }
  }
  return image;
}

/// The benchmark's icon files, written once to a temporary directory removed at exit.
class SampleFiles {
 public:
  SampleFiles() {
    std::map<int, testing::Bytes> pngs;
    for (int side : {16, 32, 64, 128, 256, 512, 1024}) {
      pngs[side] = testing::pngOf(sampleIcon(side, static_cast<unsigned>(side)));
    }
    // The usual set: each size once, and the doubled-density variants beside them.
    const std::pair<const char*, int> entries[] = {
        {"icp4", 16},  {"icp5", 32},  {"ic11", 32},  {"icp6", 64},  {"ic12", 64},   {"ic07", 128},
        {"ic08", 256}, {"ic13", 256}, {"ic09", 512}, {"ic14", 512}, {"ic10", 1024},
    };
    std::vector<testing::IcnsFileEntry> icnsEntries;
    for (auto [type, side] : entries) icnsEntries.push_back({type, pngs[side]});

    icns_ = (directory_ / "Sample.icns").string();
    png_ = (directory_ / "Sample.png").string();
    testing::writeFile(icns_, testing::textOf(testing::icnsFile(icnsEntries)));
    testing::writeFile(png_, testing::textOf(pngs[1024]));
  }

  const std::string& path(bool icns) const { return icns ? icns_ : png_; }

  /// The bytes of the entry that drawing at `pixels` uses.
  std::vector<std::uint8_t> chosenEntry(bool icns, int pixels) const {
    auto file = FileIconBytes::open(path(icns));
    ByteRange range{0, file->size()};
    if (icns)
      range = IconFileReader::byPreference(IconFileReader::entries(*file), pixels).front().data;
    std::vector<std::uint8_t> bytes(range.length);
    file->read(range.offset, bytes);
    return bytes;
  }

 private:
  testing::TemporaryDirectory temporary_;
  fs::path directory_ = temporary_.path();
  std::string icns_;
  std::string png_;
};

const SampleFiles& samples() {
  static const SampleFiles files;
  return files;
}

/// Drawing without the cache, so that every icon is read, scaled and encoded again.
/// What the host does for one icon: draw into a fresh bitmap, then encode it. The cache keeps
/// nothing here, so every icon is read, scaled and encoded again.
void renderAndEncode(benchmark::State& state, bool icns, int size) {
  LinuxGraphics graphics([](std::string_view) {}, IconCache::Limits{.images = 0});
  const std::string& path = samples().path(icns);
  for (auto _ : state) {
    benchmark::DoNotOptimize(renderIconPNG(
        graphics, [&] { return graphics.iconFromFile(path); }, size));
  }
}

/// The floor: decoding the chosen entry and encoding a result of the target size, with no
/// file access, scaling or compositing.
void decodeAndEncode(benchmark::State& state, bool icns, int size) {
  const std::vector<std::uint8_t> entry = samples().chosenEntry(icns, size);
  std::vector<std::uint8_t> result(static_cast<std::size_t>(size) * size * 4);
  for (auto _ : state) {
    auto image = PngCodec::decode(entry);
    if (!image || image->width < size) {
      state.SkipWithError("entry too small");
      break;
    }
    for (int y = 0; y < size; ++y) {
      std::copy_n(&image->pixels[static_cast<std::size_t>(y) * image->width * 4], size * 4,
                  &result[static_cast<std::size_t>(y) * size * 4]);
    }
    auto png = PngCodec::encode(result.data(), size, size);
    benchmark::DoNotOptimize(png);
  }
}

void genericIcon(benchmark::State& state, int size) {
  LinuxGraphics graphics([](std::string_view) {}, IconCache::Limits{.images = 0});
  for (auto _ : state) {
    benchmark::DoNotOptimize(renderIconPNG(
        graphics, [&] { return graphics.iconFromFile(std::nullopt); }, size));
  }
}

/// vipsthumbnail, run as a process, making the same PNG from the entry that drawing at
/// `size` uses, at the same zlib level. Its time is wall-clock time of the whole process.
void vipsThumbnail(benchmark::State& state, bool icns, int size) {
  const std::vector<std::uint8_t> entry = samples().chosenEntry(icns, size);
  const testing::TemporaryDirectory directory;
  const std::string source = directory.path() + "/source.png";
  testing::writeFile(source, testing::textOf(entry));
  const std::string side = std::to_string(size);
  const std::vector<std::string> command = {
      "/usr/bin/vipsthumbnail", source, "--size",
      side + "x" + side + "!",  "-o",   directory.path() + "/out.png[compression=1]"};
  for (auto _ : state) {
    if (testing::ChildProcess(command).waitForExit().status != 0) {
      state.SkipWithError("vipsthumbnail failed (is libvips-tools installed?)");
      break;
    }
  }
}

/// Files that once held the main thread for seconds: a 4096-pixel PNG in about 75 KB, and an
/// .icns of 40 such entries, each failing in its last row.
class HostileFiles {
 public:
  HostileFiles() {
    const testing::Bytes large = testing::compactSolidPng(4096, {30, 60, 90, 255});
    const std::vector<testing::IcnsFileEntry> broken(
        40, testing::IcnsFileEntry{"ic10", testing::brokenInLastRow(large)});
    png_ = (directory_ / "Large.png").string();
    icns_ = (directory_ / "Broken.icns").string();
    testing::writeFile(png_, testing::textOf(large));
    testing::writeFile(icns_, testing::textOf(testing::icnsFile(broken)));
  }

  const std::string& path(bool icns) const { return icns ? icns_ : png_; }

 private:
  testing::TemporaryDirectory temporary_;
  fs::path directory_ = temporary_.path();
  std::string png_;
  std::string icns_;
};

const HostileFiles& hostile() {
  static const HostileFiles files;
  return files;
}

/// One hostile icon drawn and encoded, every time from the file: the cache keeps nothing.
void hostileIcon(benchmark::State& state, bool icns, int size) {
  LinuxGraphics graphics([](std::string_view) {}, IconCache::Limits{.images = 0});
  const std::string& path = hostile().path(icns);
  for (auto _ : state) {
    benchmark::DoNotOptimize(renderIconPNG(
        graphics, [&] { return graphics.iconFromFile(path); }, size));
  }
}

/// An icon asked for again, from the cache (files count as settled at once here).
void repeatedIcon(benchmark::State& state, int size) {
  LinuxGraphics graphics([](std::string_view) {}, IconCache::Limits{.settle = {}});
  const std::string& path = samples().path(true);
  for (auto _ : state) {
    benchmark::DoNotOptimize(renderIconPNG(
        graphics, [&] { return graphics.iconFromFile(path); }, size));
  }
}

/// Scaling a decoded 4096-pixel image to `size`: halving steps, then the final resize.
void shrink4096(benchmark::State& state, int size) {
  const RgbaImage source = testing::solidImage(4096, {30, 60, 90, 255});
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * size * 4);
  for (auto _ : state) {
    RgbaImage reduced = ImageHalving::reduceToward(source, size, size);
    if (reduced.width != size) {
      resizeRGBA(reduced.pixels.data(), reduced.width, reduced.height, out.data(), size, size);
    }
    benchmark::DoNotOptimize(out.data());
  }
}

#define ICON_BENCHMARK(function, name, ...)      \
  BENCHMARK_CAPTURE(function, name, __VA_ARGS__) \
      ->Unit(benchmark::kMillisecond)            \
      ->Repetitions(5)                           \
      ->ReportAggregatesOnly(true)

ICON_BENCHMARK(renderAndEncode, icns_64, true, 64);
ICON_BENCHMARK(decodeAndEncode, icns_64_floor, true, 64);
ICON_BENCHMARK(renderAndEncode, icns_256, true, 256);
ICON_BENCHMARK(decodeAndEncode, icns_256_floor, true, 256);
ICON_BENCHMARK(renderAndEncode, icns_1024, true, 1024);
ICON_BENCHMARK(decodeAndEncode, icns_1024_floor, true, 1024);
ICON_BENCHMARK(renderAndEncode, png_1024, false, 1024);
ICON_BENCHMARK(decodeAndEncode, png_1024_floor, false, 1024);
// Sizes without an entry of their own, where the image is scaled.
ICON_BENCHMARK(renderAndEncode, icns_100_scaled, true, 100);
ICON_BENCHMARK(decodeAndEncode, icns_100_floor, true, 100);
ICON_BENCHMARK(renderAndEncode, png_700_scaled, false, 700);
ICON_BENCHMARK(decodeAndEncode, png_700_floor, false, 700);
ICON_BENCHMARK(vipsThumbnail, icns_64_vipsthumbnail, true, 64)->UseRealTime();
ICON_BENCHMARK(vipsThumbnail, icns_256_vipsthumbnail, true, 256)->UseRealTime();
ICON_BENCHMARK(vipsThumbnail, icns_1024_vipsthumbnail, true, 1024)->UseRealTime();
ICON_BENCHMARK(genericIcon, generic_64, 64);
ICON_BENCHMARK(genericIcon, generic_1024, 1024);
ICON_BENCHMARK(repeatedIcon, icns_64_repeated, 64);
ICON_BENCHMARK(repeatedIcon, icns_1024_repeated, 1024);
ICON_BENCHMARK(shrink4096, shrink_4096_to_1, 1);
ICON_BENCHMARK(shrink4096, shrink_4096_to_64, 64);
ICON_BENCHMARK(shrink4096, shrink_4096_to_1024, 1024);
ICON_BENCHMARK(hostileIcon, png_4096_declared_1, false, 1);
ICON_BENCHMARK(hostileIcon, png_4096_declared_64, false, 64);
ICON_BENCHMARK(hostileIcon, png_4096_declared_1024, false, 1024);
ICON_BENCHMARK(hostileIcon, icns_40_broken_4096_1, true, 1);
ICON_BENCHMARK(hostileIcon, icns_40_broken_4096_64, true, 64);
ICON_BENCHMARK(hostileIcon, icns_40_broken_4096_1024, true, 1024);

}  // namespace
}  // namespace adapter

