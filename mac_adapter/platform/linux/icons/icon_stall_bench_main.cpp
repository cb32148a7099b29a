// icon-stall-bench: the adapter answering icons that once held its main thread for seconds,
// and a frontmost command sent while they are drawn.
//
// Usage: icon-stall-bench <path-to-mac-adapter> [--rounds=N]
//
// The home holds a bundle whose icon.png declares 4096 x 4096 pixels in about 75 KB, and one
// whose .icns holds 40 'ic10' entries, each a 4096 x 4096 PNG that fails in its last row. Each
// round starts a fresh adapter (so nothing is cached), sends appIcon at sizes 1, 64 and 1024
// for one bundle and then frontmost, and times every answer from the moment its command was
// written. A second batch to the same adapter shows the icons asked for again. Every figure
// is reported, none is asserted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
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

int run(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: icon-stall-bench <mac-adapter> [--rounds=N]\n");
    return 64;
  }
  const std::string adapterPath = argv[1];
  int rounds = 10;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--rounds=")) rounds = std::max(1, std::atoi(argv[i] + 9));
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
  return 0;
}

}  // namespace
}  // namespace adapter

int main(int argc, char** argv) { return adapter::run(argc, argv); }
