// icon-stall-bench: the adapter answering icons that once held its main thread for seconds,
// and a frontmost command sent while they are drawn.
//
// Usage: icon-stall-bench <path-to-mac-adapter> [--rounds=N] [--svg-drawings=N]
//
// The home holds a bundle whose icon.png declares 4096 x 4096 pixels in about 75 KB, and one
// whose .icns holds 40 'ic10' entries, each a 4096 x 4096 PNG that fails in its last row. Each
// round starts a fresh adapter (so nothing is cached), sends appIcon at sizes 1, 64 and 1024
// for one bundle and then frontmost, and times every answer from the moment its command was
// written. A second batch to the same adapter shows the icons asked for again.
//
// Then one adapter draws an SVG of 8,000 entity declarations at --svg-drawings=N sizes (200
// by default: 1 to 200 pixels), each a new drawing, and its peak resident memory (VmHWM) is reported after the
// first and after the last, beside the same picture without entities. Every figure is reported, none is asserted.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "adapter_core/json_value.h"
#include "mac_adapter/bench_statistics_testing.h"
#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/platform/linux/bundles/bundle_layout_testing.h"
#include "mac_adapter/platform/linux/icons/icon_files_testing.h"
#include "mac_adapter/protocol_lines_testing.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

using testing::milliseconds;
using testing::percentile;

using Clock = std::chrono::steady_clock;

void report(const std::string& what, const std::vector<double>& samples) {
  std::printf("%-46s p50 %8.2f ms  max %8.2f ms  (n=%zu)\n", what.c_str(), percentile(samples, 0.5),
              percentile(samples, 1.0), samples.size());
}

std::string iconPlist(const std::string& bundleId, const std::string& iconFile) {
  return "<key>CFBundleIdentifier</key><string>" + bundleId +
         "</string><key>CFBundleIconFile</key><string>" + iconFile + "</string>";
}

/// Sends the icons at 1, 64 and 1024 pixels of `bundleId` and then frontmost, and adds each
/// answer's time to `times` under its command's name.
void batch(testing::ChildProcess& adapter, const std::string& bundleId, const std::string& tag,
           std::map<std::string, std::vector<double>>& times) {
  std::map<std::string, Clock::time_point> sent;
  for (int size : {1, 64, 1024}) {
    const std::string id = "appIcon " + std::to_string(size);
    adapter.write(testing::commandLine(
        id, "appIcon", R"(,"bundleId":")" + bundleId + R"(","size":)" + std::to_string(size)));
    sent[id] = Clock::now();
  }
  adapter.write(testing::commandLine("frontmost", "frontmost"));
  sent["frontmost"] = Clock::now();
  while (!sent.empty()) {
    const auto lines = adapter.readLines(1, std::chrono::seconds(120));
    if (lines.empty()) {
      std::fprintf(stderr, "icon-stall-bench: no answer\n");
      std::exit(1);
    }
    const auto at = Clock::now();
    auto message = JSONValue::parse(lines[0]);
    const JSONValue* id = message ? (*message)["id"] : nullptr;
    if (id == nullptr || !id->stringValue()) continue;
    const std::string name(*id->stringValue());
    auto found = sent.find(name);
    if (found == sent.end()) continue;
    times[tag + name].push_back(milliseconds(at - found->second));
    sent.erase(found);
  }
}

/// The peak resident memory of process `pid` in MiB, from /proc; -1 when unknown.
double peakMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return -1;
}

/// An SVG whose document type declares `count` entities, one of them used (none: no
/// document type).
std::string entitySvg(int count) {
  std::string svg = "<?xml version=\"1.0\"?>\n";
  if (count > 0) {
    svg += "<!DOCTYPE svg [\n";
    for (int i = 0; i < count; ++i) {
      svg += "<!ENTITY e" + std::to_string(i) + " \"value number " + std::to_string(i) +
             " of the entity list\">\n";
    }
    svg += "]>\n";
  }
  return svg +
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">"
         "<rect width=\"64\" height=\"64\" fill=\"#c03030\"/><desc>" +
         (count > 0 ? "&e0;" : "plain") + "</desc></svg>\n";
}

/// Draws the SVG `document` at `drawings` sizes in one adapter and reports its times and peak
/// memory under `label`.
void svgMemory(const std::string& adapterPath, const std::string& root, const std::string& label,
               const std::string& document, int drawings) {
  const std::string home = root + "/svg-home-" + label;
  const std::string svg = root + "/" + label + ".svg";
  testing::writeFile(svg, document);
  testing::writeFile(home + "/.local/share/applications/entities.desktop",
                     "[Desktop Entry]\nType=Application\nName=Entities\nExec=true\nIcon=" + svg +
                         "\n");
  // Files younger than the icon cache's settle time are not kept: let both runs be kept alike.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  testing::ChildProcess::Options options;
  options.environment = {"HOME=" + home, "DISPLAY=", "XDG_DATA_HOME=" + home + "/.local/share"};
  testing::ChildProcess adapter({adapterPath}, options);
  adapter.readLines(1);
  std::vector<double> times;
  double first = 0;
  for (int i = 0; i < drawings; ++i) {
    const auto sent = Clock::now();
    adapter.write(testing::commandLine(std::to_string(i), "appIcon",
                                       R"(,"bundleId":"entities","size":)" + std::to_string(1 + i % 1024)));
    if (adapter.readLines(1, std::chrono::seconds(60)).empty()) {
      std::fprintf(stderr, "icon-stall-bench: no answer\n");
      std::exit(1);
    }
    times.push_back(milliseconds(Clock::now() - sent));
    if (i == 0) first = peakMiB(adapter.pid());
  }
  const double last = peakMiB(adapter.pid());
  report(label + " SVG drawing", times);
  std::printf("%s SVG: VmHWM %.1f MiB after 1 drawing, %.1f MiB after %d (+%.1f MiB)\n",
              label.c_str(), first, last, drawings, last - first);
  adapter.closeStdin();
  adapter.waitForExit();
}

int run(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: icon-stall-bench <mac-adapter> [--rounds=N] [--svg-drawings=N]\n");
    return 64;
  }
  const std::string adapterPath = argv[1];
  int rounds = 10;
  int svgDrawings = 200;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--rounds=")) rounds = std::max(1, std::atoi(argv[i] + 9));
    if (arg.starts_with("--svg-drawings=")) svgDrawings = std::max(1, std::atoi(argv[i] + 15));
  }

  BundleLayout::TemporaryDirectory dir;
  const std::string home = dir.path() + "/home";
  const std::string apps = home + "/Applications";
  const testing::Bytes large = testing::compactSolidPng(4096, {30, 60, 90, 255});
  const std::vector<testing::IcnsFileEntry> broken(
      40, testing::IcnsFileEntry{"ic10", testing::brokenInLastRow(large)});
  const std::string png =
      BundleLayout::makeBundle(apps, "Large.app", iconPlist("org.example.large", "icon.png"));
  testing::writeFile(png + "/Contents/Resources/icon.png", testing::textOf(large));
  const std::string icns =
      BundleLayout::makeBundle(apps, "Broken.app", iconPlist("org.example.broken", "Broken"));
  testing::writeFile(icns + "/Contents/Resources/Broken.icns",
                     testing::textOf(testing::icnsFile(broken)));
  std::printf(
      "icon-stall-bench: icon.png %zu bytes declaring 4096x4096; .icns of 40 broken "
      "4096x4096 entries, %zu bytes\n",
      large.size(), testing::icnsFile(broken).size());

  std::map<std::string, std::vector<double>> times;
  for (int round = 0; round < rounds; ++round) {
    for (const auto& [bundleId, tag] :
         {std::pair{"org.example.large", "icon.png: "}, {"org.example.broken", ".icns:    "}}) {
      testing::ChildProcess::Options options;
      options.environment = {"HOME=" + home, "DISPLAY="};
      testing::ChildProcess adapter({adapterPath}, options);
      adapter.readLines(1);  // the ready line
      batch(adapter, bundleId, tag, times);
      batch(adapter, bundleId, std::string(tag) + "again, ", times);
      adapter.closeStdin();
      adapter.waitForExit();
    }
  }
  for (const auto& [what, samples] : times) report(what, samples);
  // The same picture without entities: what the icon cache alone keeps of the drawings.
  svgMemory(adapterPath, dir.path(), "plain", entitySvg(0), svgDrawings);
  svgMemory(adapterPath, dir.path(), "entity", entitySvg(8000), svgDrawings);
  return 0;
}

}  // namespace
}  // namespace adapter

int main(int argc, char** argv) { return adapter::run(argc, argv); }
