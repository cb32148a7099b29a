// index-bench: the adapter over homes of thousands of bundles, as a parent sees it: how long the
// main thread keeps a frontmost answer waiting while listApps runs, appIcon on a large home, and
// listApps itself, over bundles and over freedesktop desktop entries, warm and in a freshly
// started adapter. Given a second executable (an earlier build), runs both in turns on the same
// homes and reports them side by side.
//
// Usage: index-bench <mac-adapter> [<other mac-adapter>] [--rounds=N] [--bundles=N] [--trips=N]
//                    [--list-trips=N] [--cold-starts=N]
//
// Every figure is reported, none is asserted; each is the median over the rounds.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/platform/linux/bundles/bundle_layout_testing.h"
#include "mac_adapter/platform/linux/desktop_entries/desktop_files_testing.h"
#include "mac_adapter/platform/linux/icons/png_codec.h"

namespace adapter {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// --- Homes ---------------------------------------------------------------------------

/// An .icns file with PNG entries from 16 to 512 pixels, as applications ship them.
std::string sampleIcns() {
  const std::pair<const char*, int> entries[] = {{"icp4", 16},  {"icp5", 32},  {"icp6", 64},
                                                 {"ic07", 128}, {"ic08", 256}, {"ic09", 512}};
  auto bigEndian = [](std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
  };
  std::string body;
  for (const auto& [type, side] : entries) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      const auto at = i / 4;
      pixels[i] = static_cast<std::uint8_t>(at % side * 255 / side);
      pixels[i + 1] = static_cast<std::uint8_t>(at / side * 255 / side);
      pixels[i + 2] = 160;
      pixels[i + 3] = 255;
    }
    const std::string png = *PngCodec::encode(pixels.data(), side, side);
    body.append(type, 4);
    bigEndian(body, static_cast<std::uint32_t>(png.size() + 8));
    body += png;
  }
  std::string file = "icns";
  bigEndian(file, static_cast<std::uint32_t>(body.size() + 8));
  return file + body;
}

/// How a home's bundles are reached: plainly, through an Applications folder that is a link
/// elsewhere, or with every Info.plist given a second name outside the bundle; or a home of
/// desktop entries in place of bundles.
enum class Layout { plain, linkedRoot, secondNames, desktopEntries };

/// A temporary home whose Applications folder holds `count` bundles, most at the top, a
/// hundred in four folders one level down; every bundle has an .icns icon. Removed at exit.
/// With Layout::desktopEntries, the home's `data/applications` holds `count` desktop entries
/// instead, laid out the same way, and there are no bundles.
class BenchHome {
 public:
  explicit BenchHome(int count, Layout layout = Layout::plain) {
    std::string pattern = (fs::temp_directory_path() / "index-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    home_ = pattern;
    fs::create_directories(fs::path(home_) / "empty");
    if (layout == Layout::desktopEntries) {
      for (int index = 0; index < count; ++index) {
        const std::string folder = index < 100 ? "/suite" + std::to_string(index % 4) : "";
        testing::writeDesktopFile(home_ + "/data/applications" + folder + "/org.bench.app" +
                                      std::to_string(index) + ".desktop",
                                  "App " + std::to_string(index),
                                  testing::benchmarkEntryKeys(index));
      }
      return;
    }
    const fs::path apps =
        fs::path(home_) / (layout == Layout::linkedRoot ? "store/apps" : "Applications");
    const std::string icns = sampleIcns();
    for (int index = 0; index < count; ++index) {
      const fs::path parent = index < 100 ? apps / ("Folder " + std::to_string(index % 4)) : apps;
      const fs::path contents = parent / ("App " + std::to_string(index) + ".app") / "Contents";
      testing::writeFile((contents / "Info.plist").string(),
                         BundleLayout::benchmarkInfoPlist(index, true));
      testing::writeFile((contents / "Resources" / "AppIcon.icns").string(), icns);
      if (layout == Layout::secondNames) {
        fs::create_directories(fs::path(home_) / "names");
        fs::create_hard_link(contents / "Info.plist",
                             fs::path(home_) / "names" / (std::to_string(index) + ".plist"));
      }
    }
    if (layout == Layout::linkedRoot)
      fs::create_directory_symlink("store/apps", fs::path(home_) / "Applications");
  }
  ~BenchHome() {
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }
  BenchHome(const BenchHome&) = delete;
  BenchHome& operator=(const BenchHome&) = delete;

  const std::string& path() const { return home_; }

  /// HOME, and the data directories confined to the home: its `data` (desktop entries, if
  /// any) and an empty folder in place of the machine's, whose entries would otherwise count.
  std::vector<std::string> isolatedEnvironment() const {
    return {"HOME=" + home_, "XDG_DATA_HOME=" + home_ + "/data",
            "XDG_DATA_DIRS=" + home_ + "/empty"};
  }

 private:
  std::string home_;
};

// --- One adapter ---------------------------------------------------------------------

std::string command(const std::string& id, const std::string& name, const std::string& extra = "") {
  return R"({"type":"command","id":")" + id + R"(","command":")" + name + "\"" + extra + "}\n";
}

/// An id: `prefix` and the number. (Not "f" + std::to_string(n): g++ 12 warns there wrongly.)
std::string idFor(char prefix, int number) {
  std::string id(1, prefix);
  id += std::to_string(number);
  return id;
}

std::string_view idOf(std::string_view line) {
  constexpr std::string_view key = R"("id":")";
  const auto at = line.find(key);
  if (at == std::string_view::npos) return {};
  const auto begin = at + key.size();
  return line.substr(begin, line.find('"', begin) - begin);
}

/// The adapter running over one home, its ready line read.
class Adapter {
 public:
  Adapter(const std::string& executable, const std::string& home)
      : Adapter(executable, std::vector<std::string>{"HOME=" + home}) {}
  /// With `environment` ("NAME=value") over the inherited one.
  Adapter(const std::string& executable, std::vector<std::string> environment)
      : child_({executable}, options(std::move(environment))) {
    if (child_.readLines(1).empty()) fail("no ready line");
  }

  /// The next line the adapter writes.
  std::string next() {
    auto lines = child_.readLines(1, std::chrono::seconds(60));
    if (lines.empty()) fail("no answer");
    return std::move(lines.front());
  }

  /// Sends `line` and waits for the answer `id`; its milliseconds and its text.
  std::pair<double, std::string> roundTrip(const std::string& line, std::string_view id) {
    const auto begin = Clock::now();
    child_.write(line);
    for (;;) {
      std::string answer = next();
      if (idOf(answer) == id) {
        return {std::chrono::duration<double, std::milli>(Clock::now() - begin).count(),
                std::move(answer)};
      }
    }
  }

  testing::ChildProcess& child() { return child_; }

 private:
  static testing::ChildProcess::Options options(std::vector<std::string> environment) {
    testing::ChildProcess::Options result;
    result.environment = std::move(environment);
    return result;
  }

 public:
  [[noreturn]] static void fail(const char* what) {
    std::fprintf(stderr, "index-bench: %s\n", what);
    std::exit(2);
  }

  testing::ChildProcess child_;
};

double percentile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(q * static_cast<double>(values.size()));
  return values[std::min(rank, values.size() - 1)];
}

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

struct Round {
  double frontmostAloneP50 = 0, frontmostAloneP99 = 0;
  double frontmostBesideListP50 = 0, frontmostBesideListP99 = 0, frontmostBesideListMax = 0;
  double frontmostRandomP50 = 0, frontmostRandomP99 = 0;
  double waitShareP50 = 0, waitShareP90 = 0, waitShareMax = 0;
  double firstListMs = 0, listAppsDuringMs = 0;
  double firstIconMs = 0, iconP50 = 0, iconP99 = 0;
  double listApps1000Ms = 0, listApps1000LinkedMs = 0, listApps1000SecondNamesMs = 0;
  double warmBundlesMs = 0, warmEntriesMs = 0, warmRatio = 0;
  double coldBundlesMs = 0, coldEntriesMs = 0, coldRatio = 0;
};

/// `trips` frontmost round trips one at a time.
std::vector<double> frontmostTrips(Adapter& adapter, int trips) {
  std::vector<double> millis;
  for (int i = 0; i < trips; ++i) {
    const std::string id = idFor('f', i);
    millis.push_back(adapter.roundTrip(command(id, "frontmost"), id).first);
  }
  return millis;
}

/// The median of 15 listApps by `adapter`, after one that warms it up unless `warmUp` is false.
double listAppsMedian(Adapter&& adapter, bool warmUp = true) {
  if (warmUp) adapter.roundTrip(command("warm", "listApps"), "warm");
  std::vector<double> lists;
  for (int i = 0; i < 15; ++i) {
    const std::string id = idFor('s', i);
    lists.push_back(adapter.roundTrip(command(id, "listApps"), id).first);
  }
  return median(lists);
}

/// How many applications a listApps answer holds.
std::size_t appsIn(std::string_view answer) {
  std::size_t count = 0;
  for (auto at = answer.find(R"("bundleId")"); at != std::string_view::npos;
       at = answer.find(R"("bundleId")", at + 1)) {
    ++count;
  }
  return count;
}

/// The median of 15 listApps on a home, after one that warms the adapter up.
double listAppsMedian(const std::string& executable, const BenchHome& home) {
  return listAppsMedian(Adapter(executable, home.path()));
}

/// The same with the home's data directories confined to it; the warm-up must list at least
/// `expected` applications.
double isolatedListAppsMedian(const std::string& executable, const BenchHome& home,
                              std::size_t expected) {
  Adapter adapter(executable, home.isolatedEnvironment());
  if (appsIn(adapter.roundTrip(command("warm", "listApps"), "warm").second) < expected)
    Adapter::fail("a listing missed applications");
  return listAppsMedian(std::move(adapter), false);
}

/// The first listApps of an adapter started afresh on `home` (data directories confined),
/// sent right after its ready line.
double coldListApps(const std::string& executable, const BenchHome& home, std::size_t expected) {
  Adapter adapter(executable, home.isolatedEnvironment());
  const auto [millis, answer] = adapter.roundTrip(command("cold", "listApps"), "cold");
  if (appsIn(answer) < expected) Adapter::fail("a listing missed applications");
  return millis;
}

/// The homes a round runs on.
struct Homes {
  const BenchHome& large;
  const BenchHome& small;
  const BenchHome& smallLinked;
  const BenchHome& smallSecondNames;
  const BenchHome& smallEntries;
};

/// Warm and cold listApps over 1,000 bundles and over 1,000 desktop entries, and their
/// ratios; cold starts alternate between the two homes so that both share the machine's state.
void compareEntriesWithBundles(Round& round, const std::string& executable, const Homes& homes,
                               int coldStarts) {
  constexpr std::size_t expected = 1000;
  round.warmBundlesMs = isolatedListAppsMedian(executable, homes.small, expected);
  round.warmEntriesMs = isolatedListAppsMedian(executable, homes.smallEntries, expected);
  round.warmRatio = round.warmEntriesMs / round.warmBundlesMs;
  std::vector<double> bundles, entries;
  for (int i = 0; i < coldStarts; ++i) {
    bundles.push_back(coldListApps(executable, homes.small, expected));
    entries.push_back(coldListApps(executable, homes.smallEntries, expected));
  }
  round.coldBundlesMs = median(bundles);
  round.coldEntriesMs = median(entries);
  round.coldRatio = round.coldEntriesMs / round.coldBundlesMs;
}

Round runRound(const std::string& executable, const Homes& homes, int bundles, int trips,
               int listTrips, int coldStarts) {
  const BenchHome& large = homes.large;
  Round round;
  {
    Adapter adapter(executable, large.path());
    auto alone = frontmostTrips(adapter, trips);
    round.frontmostAloneP50 = percentile(alone, 0.5);
    round.frontmostAloneP99 = percentile(alone, 0.99);

    // The first listApps of an adapter also waits for its index, if not built yet.
    round.firstListMs = adapter.roundTrip(command("first", "listApps"), "first").first;

    // Each trip sends a listApps, then a frontmost right after it or at a random moment while
    // it runs, and waits for both; the frontmost's round trip is what the main thread cost it.
    std::mt19937 random(7);
    double lastListMs = round.firstListMs;
    std::vector<double> lists, rightAfter, atRandom, shares;
    for (int i = 0; i < listTrips; ++i) {
      const bool immediately = i % 2 == 0;
      const std::string listId = idFor('l', i);
      const std::string frontId = idFor('b', i);
      const auto listBegin = Clock::now();
      adapter.child().write(command(listId, "listApps"));
      if (!immediately) {
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(
            std::uniform_real_distribution<double>(0, lastListMs)(random)));
      }
      const auto frontBegin = Clock::now();
      adapter.child().write(command(frontId, "frontmost"));
      double frontMs = 0;
      for (int answered = 0; answered < 2; ++answered) {
        const std::string answer = adapter.next();
        const auto now = Clock::now();
        if (idOf(answer) == frontId) {
          frontMs = std::chrono::duration<double, std::milli>(now - frontBegin).count();
          (immediately ? rightAfter : atRandom).push_back(frontMs);
        } else {
          lastListMs = std::chrono::duration<double, std::milli>(now - listBegin).count();
          lists.push_back(lastListMs);
        }
      }
      // The frontmost's wait beside the listing it shared the machine with.
      shares.push_back(frontMs / lastListMs);
    }
    round.listAppsDuringMs = median(lists);
    round.frontmostBesideListP50 = percentile(rightAfter, 0.5);
    round.frontmostBesideListP99 = percentile(rightAfter, 0.99);
    round.frontmostBesideListMax = percentile(rightAfter, 1.0);
    round.frontmostRandomP50 = percentile(atRandom, 0.5);
    round.frontmostRandomP99 = percentile(atRandom, 0.99);
    round.waitShareP50 = percentile(shares, 0.5);
    round.waitShareP90 = percentile(shares, 0.9);
    round.waitShareMax = percentile(shares, 1.0);

    std::vector<double> icons;
    for (int i = 0; i < trips; ++i) {
      const std::string id = idFor('i', i);
      const std::string bundle =
          R"(,"bundleId":"org.bench.app)" + std::to_string(i * 37 % bundles) + R"(","size":64)";
      icons.push_back(adapter.roundTrip(command(id, "appIcon", bundle), id).first);
    }
    round.iconP50 = percentile(icons, 0.5);
    round.iconP99 = percentile(icons, 0.99);
  }
  {
    // The first lookup of a new adapter, right after its ready line.
    Adapter adapter(executable, large.path());
    const std::string icon =
        R"(,"bundleId":"org.bench.app)" + std::to_string(bundles - 1) + R"(","size":64)";
    round.firstIconMs = adapter.roundTrip(command("i", "appIcon", icon), "i").first;
  }
  round.listApps1000Ms = listAppsMedian(executable, homes.small);
  round.listApps1000LinkedMs = listAppsMedian(executable, homes.smallLinked);
  round.listApps1000SecondNamesMs = listAppsMedian(executable, homes.smallSecondNames);
  compareEntriesWithBundles(round, executable, homes, coldStarts);
  return round;
}

int option(int argc, char** argv, std::string_view name, int fallback) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with(name)) return std::atoi(argv[i] + name.size());
  }
  return fallback;
}

int run(int argc, char** argv) {
  std::vector<std::string> executables;
  for (int i = 1; i < argc; ++i) {
    if (!std::string_view(argv[i]).starts_with("--")) executables.emplace_back(argv[i]);
  }
  if (executables.empty() || executables.size() > 2) {
    std::fprintf(stderr,
                 "usage: index-bench <mac-adapter> [<other mac-adapter>] [--rounds=N] "
                 "[--bundles=N] [--trips=N] [--list-trips=N] [--cold-starts=N]\n");
    return 2;
  }
  const int rounds = std::max(1, option(argc, argv, "--rounds=", 3));
  const int bundles = std::max(200, option(argc, argv, "--bundles=", 4000));
  const int trips = std::max(20, option(argc, argv, "--trips=", 300));
  const int listTrips = std::max(4, option(argc, argv, "--list-trips=", 100));
  const int coldStarts = std::max(1, option(argc, argv, "--cold-starts=", 9));

  std::printf(
      "index-bench: laying out homes of %d and 3 x 1000 bundles, and of 1000 desktop entries...\n",
      bundles);
  std::fflush(stdout);
  const BenchHome large(bundles);
  const BenchHome small(1000);
  const BenchHome smallLinked(1000, Layout::linkedRoot);
  const BenchHome smallSecondNames(1000, Layout::secondNames);
  const BenchHome smallEntries(1000, Layout::desktopEntries);
  const Homes homes{large, small, smallLinked, smallSecondNames, smallEntries};
  // Files changed in the last moments are not trusted by status checks; let them settle.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));

  std::vector<std::vector<Round>> results(executables.size());
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t e = 0; e < executables.size(); ++e) {
      results[e].push_back(runRound(executables[e], homes, bundles, trips, listTrips, coldStarts));
    }
  }

  struct Figure {
    const char* name;
    double Round::*field;
    const char* target;
  };
  const Figure figures[] = {
      {"frontmost alone, p50 (ms)", &Round::frontmostAloneP50, ""},
      {"frontmost alone, p99 (ms)", &Round::frontmostAloneP99, ""},
      {"frontmost right after listApps, p50 (ms)", &Round::frontmostBesideListP50, ""},
      {"frontmost right after listApps, p99 (ms)", &Round::frontmostBesideListP99, "< 2"},
      {"frontmost right after listApps, max (ms)", &Round::frontmostBesideListMax, ""},
      {"frontmost during listApps, p50 (ms)", &Round::frontmostRandomP50, ""},
      {"frontmost during listApps, p99 (ms)", &Round::frontmostRandomP99, "< 2"},
      {"frontmost wait / its listApps, p50", &Round::waitShareP50, ""},
      {"frontmost wait / its listApps, p90", &Round::waitShareP90, ""},
      {"frontmost wait / its listApps, max", &Round::waitShareMax, "< 0.1"},
      {"first listApps of an adapter (ms)", &Round::firstListMs, ""},
      {"listApps beside them, median (ms)", &Round::listAppsDuringMs, ""},
      {"appIcon 64 right after the ready line (ms)", &Round::firstIconMs, ""},
      {"appIcon 64, p50 (ms)", &Round::iconP50, "< 3"},
      {"appIcon 64, p99 (ms)", &Round::iconP99, ""},
      {"listApps over 1,000 bundles, median (ms)", &Round::listApps1000Ms, "no slower"},
      {"  the Applications folder a link (ms)", &Round::listApps1000LinkedMs, ""},
      {"  every Info.plist with a second name (ms)", &Round::listApps1000SecondNamesMs, ""},
      {"data dirs confined: 1,000 bundles, warm (ms)", &Round::warmBundlesMs, ""},
      {"  1,000 desktop entries, warm (ms)", &Round::warmEntriesMs, ""},
      {"  entries / bundles, warm", &Round::warmRatio, "no slower"},
      {"  1,000 bundles, first of an adapter (ms)", &Round::coldBundlesMs, ""},
      {"  1,000 desktop entries, first (ms)", &Round::coldEntriesMs, ""},
      {"  entries / bundles, first", &Round::coldRatio, "no slower"},
  };
  std::printf(
      "\n%d bundles; %d round trips per figure, %d beside listApps, %d cold starts per home; "
      "medians of %d rounds",
      bundles, trips, listTrips / 2, coldStarts, rounds);
  std::printf("%s\n\n", executables.size() == 2 ? " (runs alternate)" : "");
  std::printf("%-44s", "figure");
  for (std::size_t e = 0; e < executables.size(); ++e)
    std::printf(" %12s", e == 0 ? "first" : "second");
  std::printf("   %s\n", "target");
  for (const auto& figure : figures) {
    std::printf("%-44s", figure.name);
    for (const auto& perRound : results) {
      std::vector<double> values;
      for (const auto& round : perRound) values.push_back(round.*figure.field);
      std::printf(" %12.2f", median(values));
    }
    std::printf("   %s\n", figure.target);
  }
  std::printf("\nper round:\n");
  for (const auto& figure : figures) {
    std::printf("  %-42s", figure.name);
    for (std::size_t e = 0; e < results.size(); ++e) {
      if (e > 0) std::printf("  |");
      for (const auto& round : results[e]) std::printf(" %.2f", round.*figure.field);
    }
    std::printf("\n");
  }
  for (std::size_t e = 0; e < executables.size(); ++e) {
    std::printf("%s: %s\n", e == 0 ? "first" : "second", executables[e].c_str());
  }
  return 0;
}

}  // namespace
}  // namespace adapter

int main(int argc, char** argv) { return adapter::run(argc, argv); }
