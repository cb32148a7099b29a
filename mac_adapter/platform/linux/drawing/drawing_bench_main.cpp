// drawing-bench: icons the adapter decodes in its drawing workers, ordinary and hostile, timed
// and measured through the built executable, beside an earlier build when one is given.
//
// Usage: drawing-bench <mac-adapter> [--baseline=<mac-adapter>] [--rounds=N] [--drawings=N]
//
// For each executable (the baseline first): appIcon of an ordinary SVG and of an ordinary XPM,
// the first after the ready line, again at another size (a new drawing) and again at that size
// (the cache), each in a fresh adapter per round; the adapter's resident memory idle after the
// ready line and idle after those icons (with its drawing workers' beside it). Then each hostile
// icon is asked for at 1024 pixels, and 50 ms later a ping and another application's SVG icon:
// all three are timed from their own command (20 s at most: "unanswered" past it). Then
// --drawings=N (200 by default) hostile drawings in one adapter (a twentieth as many floods, and
// those only in this build) report its peak resident memory (VmHWM) after the first and the
// last. Every line on standard output must be a protocol line;
// the others are counted. Every figure is reported, none is asserted.
// clang-format off
// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "adapter_core/json_value.h"
#include "mac_adapter/bench_statistics_testing.h"
#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/platform/linux/icons/icon_files_testing.h"
#include "mac_adapter/protocol_lines_testing.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

using Clock = std::chrono::steady_clock;
using testing::median;
using testing::milliseconds;

/// An answer that did not come within the wait.
constexpr double unanswered = -1;
constexpr auto answerWait = std::chrono::seconds(20);

const std::string ordinarySvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\"><defs>"
    "<linearGradient id=\"a\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
    "<stop offset=\"0\" stop-color=\"#62a0ea\"/><stop offset=\"1\" stop-color=\"#1a5fb4\"/>"
    "</linearGradient></defs>"
    "<rect x=\"8\" y=\"8\" width=\"112\" height=\"112\" rx=\"20\" fill=\"url(#a)\"/>"
    "<path d=\"M36 92 C 50 70, 78 70, 92 92 S 110 110, 64 112 Z\" fill=\"#f6d32d\" "
    "stroke=\"#613583\" stroke-width=\"4\"/></svg>";

/// A 48 x 48 XPM of four colours in stripes, as old applications ship in pixmaps.
std::string ordinaryXpm() {
  std::string xpm =
      "/* XPM */\nstatic char *icon[] = {\n\"48 48 4 1\",\n\". c None\",\n"
      "\"a c #3465A4\",\n\"b c #F57900\",\n\"c c #FFFFFF\",\n";
  for (int y = 0; y < 48; ++y) {
    xpm += '"';
    for (int x = 0; x < 48; ++x) xpm += ".abc"[(x / 6 + y / 12) % 4];
    xpm += y < 47 ? "\",\n" : "\"\n";
  }
  return xpm + "};\n";
}

/// A progressive JPEG of a `side`-pixel grey square whose every coefficient of every component
/// is sent in its own scan and refined bit by bit: 2,090 scans in about 330 KB.
std::string manyScanJpeg(int side) {
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(side);
  c.image_height = static_cast<JDIMENSION>(side);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  constexpr int bits = 10;
  std::vector<jpeg_scan_info> scans;
  scans.push_back({3, {0, 1, 2, 0}, 0, 0, 0, bits});
  for (int b = bits; b > 0; --b) scans.push_back({3, {0, 1, 2, 0}, 0, 0, b, b - 1});
  for (int component = 0; component < 3; ++component) {
    for (int k = 1; k < 64; ++k) {
      scans.push_back({1, {component, 0, 0, 0}, k, k, 0, bits});
      for (int b = bits; b > 0; --b) scans.push_back({1, {component, 0, 0, 0}, k, k, b, b - 1});
    }
  }
  c.scan_info = scans.data();
  c.num_scans = static_cast<int>(scans.size());
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(side) * 3, 128);
  while (c.next_scanline < c.image_height) {
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  std::string file(reinterpret_cast<const char*>(out), size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return file;
}

/// An SVG whose one filter makes `results` flood results, each kept to the end.
std::string floodSvg(int results) {
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1024\" height=\"1024\">"
      "<filter id=\"f\" x=\"0\" y=\"0\" width=\"1\" height=\"1\">";
  for (int i = 0; i < results; ++i) {
    svg += "<feFlood flood-color=\"#" + std::string(i % 2 ? "ff0000" : "00ff00") + "\" result=\"r" +
           std::to_string(i) + "\"/>";
  }
  return svg + "</filter><rect width=\"1024\" height=\"1024\" filter=\"url(#f)\"/></svg>";
}

/// An SVG declaring `count` entities, one of them used.
std::string entitySvg(int count, const char* encoding) {
  std::string svg = "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) + "\"?>\n";
  svg += "<!DOCTYPE svg [\n";
  for (int i = 0; i < count; ++i) {
    svg += "<!ENTITY e" + std::to_string(i) + " \"value number " + std::to_string(i) +
           " of the entity list\">\n";
  }
  return svg +
         "]>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">"
         "<rect width=\"64\" height=\"64\" fill=\"#c03030\"/><desc>&e0;</desc></svg>\n";
}

/// `ascii` in EBCDIC (code page 037); line feeds become its new line.
std::string ebcdic(std::string_view ascii) {
  static constexpr unsigned char printable[95] = {
      0x40, 0x5a, 0x7f, 0x7b, 0x5b, 0x6c, 0x50, 0x7d, 0x4d, 0x5d, 0x5c, 0x4e, 0x6b, 0x60,
      0x4b, 0x61, 0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0x7a, 0x5e,
      0x4c, 0x7e, 0x6e, 0x6f, 0x7c, 0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9,
      0xd1, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6,
      0xe7, 0xe8, 0xe9, 0xba, 0xe0, 0xbb, 0xb0, 0x6d, 0x79, 0x81, 0x82, 0x83, 0x84, 0x85,
      0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0xa2,
      0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xc0, 0x4f, 0xd0, 0xa1};
  std::string out;
  for (char ch : ascii) {
    const auto c = static_cast<unsigned char>(ch);
    out += c == '\n' ? '\x25' : static_cast<char>(c >= 32 && c < 127 ? printable[c - 32] : 0x40);
  }
  return out;
}

/// A home whose applications each show one icon file.
struct Home {
  std::string root;
  void app(const std::string& id, const std::string& file, const std::string& bytes) const {
    testing::writeFile(root + "/icons/" + file, bytes);
    testing::writeFile(root + "/home/.local/share/applications/" + id + ".desktop",
                       "[Desktop Entry]\nType=Application\nName=" + id +
                           "\nExec=true\nIcon=" + root + "/icons/" + file + "\n");
  }
};

std::optional<double> statusKiB(pid_t pid, std::string_view key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key)) return std::atof(line.c_str() + key.size());
  }
  return std::nullopt;
}

double mib(pid_t pid, std::string_view key) { return statusKiB(pid, key).value_or(-1024) / 1024; }

/// The resident memory of `pid`'s children in MiB (its drawing workers), whichever of its
/// threads started them.
double childrenMiB(pid_t pid) {
  double total = 0;
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream children(task.path() / "children");
    for (pid_t child; children >> child;) total += mib(child, "VmRSS:");
  }
  return total;
}

/// One adapter over a home, answering commands timed from when each was written.
class Adapter {
 public:
  Adapter(const std::string& path, const Home& home) : process_({path}, options(home)) {
    process_.readLines(1);  // the ready line
  }

  void send(const std::string& id, const std::string& name, const std::string& fields = "") {
    process_.write(testing::commandLine(id, name, fields));
    sent_[id] = Clock::now();
  }
  void icon(const std::string& id, const std::string& app, int size) {
    send(id, "appIcon", R"(,"bundleId":")" + app + R"(","size":)" + std::to_string(size));
  }

  /// Waits for the answers to `ids` (at most `wait` in all); each one's time in ms, or
  /// `unanswered`.
  std::map<std::string, double> await(const std::vector<std::string>& ids,
                                      std::chrono::milliseconds wait = answerWait) {
    std::map<std::string, double> times;
    for (const auto& id : ids) times[id] = unanswered;
    std::size_t left = ids.size();
    const auto until = Clock::now() + wait;
    while (left > 0 && Clock::now() < until) {
      const auto lines = process_.readLines(
          1, std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()));
      if (lines.empty()) break;
      const auto at = Clock::now();
      auto message = JSONValue::parse(lines[0]);
      const JSONValue* id = message ? (*message)["id"] : nullptr;
      if (!message || (id == nullptr && (*message)["event"] == nullptr)) ++strayLines;
      if (id == nullptr || !id->stringValue()) continue;
      auto found = times.find(std::string(*id->stringValue()));
      if (found == times.end() || found->second != unanswered) continue;
      found->second = milliseconds(at - sent_[found->first]);
      --left;
    }
    return times;
  }
  double one(const std::string& id) { return await({id})[id]; }

  pid_t pid() const { return process_.pid(); }
  static inline int strayLines = 0;

 private:
  static testing::ChildProcess::Options options(const Home& home) {
    testing::ChildProcess::Options o;
    o.environment = {"HOME=" + home.root + "/home",
                     "DISPLAY=", "XDG_DATA_HOME=" + home.root + "/home/.local/share",
                     "XDG_DATA_DIRS=" + home.root + "/system"};
    return o;
  }

  testing::ChildProcess process_;
  std::map<std::string, Clock::time_point> sent_;
};

std::string shown(double ms) {
  if (ms == unanswered) return "unanswered";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f ms", ms);
  return text;
}

void ordinaryIcons(const std::string& label, const std::string& path, const Home& home,
                   int rounds) {
  std::map<std::string, std::vector<double>> times;
  std::vector<double> idleBefore, idleAfter, workers;
  for (int round = 0; round < rounds; ++round) {
    for (const char* app : {"ordinary-svg", "ordinary-xpm"}) {
      Adapter adapter(path, home);
      adapter.send("p", "ping");
      adapter.one("p");
      idleBefore.push_back(mib(adapter.pid(), "VmRSS:"));
      const std::string kind = std::string(app).substr(9);
      adapter.icon("a", app, 64);
      times[kind + " first (64)"].push_back(adapter.one("a"));
      adapter.icon("b", app, 128);
      times[kind + " again, a new size (128)"].push_back(adapter.one("b"));
      adapter.icon("c", app, 128);
      times[kind + " again, cached (128)"].push_back(adapter.one("c"));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      idleAfter.push_back(mib(adapter.pid(), "VmRSS:"));
      workers.push_back(childrenMiB(adapter.pid()));
    }
  }
  for (const auto& [what, samples] : times) {
    std::printf("%-10s appIcon %-30s median %8.2f ms  (n=%zu)\n", label.c_str(), what.c_str(),
                median(samples), samples.size());
  }
  std::printf(
      "%-10s idle VmRSS after the ready line: median %.1f MiB; after the icons: %.1f MiB "
      "(drawing workers beside it: %.1f MiB)\n",
      label.c_str(), median(idleBefore), median(idleAfter), median(workers));
}

void hostileIcon(const std::string& label, const std::string& path, const Home& home,
                 const std::string& app) {
  Adapter adapter(path, home);
  // The other application's icon has been drawn once: its worker is warm in both builds.
  adapter.icon("warm", "ordinary-svg", 32);
  adapter.one("warm");
  adapter.icon("hostile", app, 1024);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  adapter.send("ping", "ping");
  adapter.icon("other", "ordinary-svg", 48);
  auto times = adapter.await({"hostile", "ping", "other"});
  std::printf("%-10s %-22s hostile %-12s ping %-12s other app's appIcon %s\n", label.c_str(),
              app.c_str(), shown(times["hostile"]).c_str(), shown(times["ping"]).c_str(),
              shown(times["other"]).c_str());
}

/// `drawings` new drawings of `app` in one adapter, at sizes from 1 up (from 1024 down when
/// `large`: the sizes a hostile drawing costs most at).
void hostileMemory(const std::string& label, const std::string& path, const Home& home,
                   const std::string& app, int drawings, bool large = false) {
  Adapter adapter(path, home);
  std::vector<double> times;
  double first = 0;
  int late = 0;
  for (int i = 0; i < drawings; ++i) {
    adapter.icon(std::to_string(i), app, large ? 1024 - i % 1024 : 1 + i % 1024);
    const double ms = adapter.one(std::to_string(i));
    if (ms == unanswered) ++late;
    times.push_back(ms);
    if (i == 0) first = mib(adapter.pid(), "VmHWM:");
  }
  const double last = mib(adapter.pid(), "VmHWM:");
  std::printf(
      "%-10s %-22s %d drawings: median %.2f ms, %d unanswered; VmHWM %.1f MiB after the "
      "first, %.1f MiB after the last (+%.1f MiB); workers %.1f MiB\n",
      label.c_str(), app.c_str(), drawings, median(times), late, first, last, last - first,
      childrenMiB(adapter.pid()));
}

int run(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: drawing-bench <mac-adapter> [--baseline=<mac-adapter>] "
                 "[--rounds=N] [--drawings=N]\n");
    return 64;
  }
  std::vector<std::pair<std::string, std::string>> builds;
  int rounds = 10;
  int drawings = 200;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--baseline=")) builds.emplace_back("before", argv[i] + 11);
    if (arg.starts_with("--rounds=")) rounds = std::max(1, std::atoi(argv[i] + 9));
    if (arg.starts_with("--drawings=")) drawings = std::max(1, std::atoi(argv[i] + 11));
  }
  builds.emplace_back(builds.empty() ? "this" : "after", argv[1]);

  testing::TemporaryDirectory dir;
  const Home home{dir.path()};
  home.app("ordinary-svg", "ordinary.svg", ordinarySvg);
  home.app("ordinary-xpm", "ordinary.xpm", ordinaryXpm());
  const std::string jpeg = manyScanJpeg(2800);
  home.app("progressive-jpeg", "scans.jpg", jpeg);
  const testing::Bytes gif = testing::gifOfEmptyFrames(20000);
  home.app("gif-20000-frames", "frames.gif", std::string(testing::textOf(gif)));
  home.app("svg-1000-floods", "floods.svg", floodSvg(1000));
  home.app("svg-8000-entities", "entities.svg", entitySvg(8000, "UTF-8"));
  home.app("svg-ibm037-entities", "ibm037.svg", ebcdic(entitySvg(8000, "IBM037")));
  // Files younger than the icon cache's settle time are not kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  std::printf(
      "drawing-bench: progressive JPEG 2800x2800 of 2,090 scans in %zu bytes; GIF of "
      "20,000 frames in %zu bytes\n",
      jpeg.size(), gif.size());

  for (const auto& [label, path] : builds) ordinaryIcons(label, path, home, rounds);
  for (const char* app :
       {"progressive-jpeg", "gif-20000-frames", "svg-1000-floods", "svg-ibm037-entities"}) {
    for (const auto& [label, path] : builds) {
      // Without a drawing process the flood grows by gigabytes on a thread nothing stops.
      if (label == "before" && std::string_view(app) == "svg-1000-floods") {
        std::printf("%-10s %-22s not run: it grows without bound in the adapter\n", label.c_str(),
                    app);
        continue;
      }
      hostileIcon(label, path, home, app);
    }
  }
  for (const char* app : {"svg-8000-entities", "svg-ibm037-entities"}) {
    for (const auto& [label, path] : builds) hostileMemory(label, path, home, app, drawings);
  }
  // Each flood takes its worker to a limit: a twentieth as many of them.
  hostileMemory(builds.back().first, builds.back().second, home, "svg-1000-floods",
                std::max(1, drawings / 20), true);
  std::printf("lines on standard output that were not protocol lines: %d\n", Adapter::strayLines);
  return 0;
}

}  // namespace
}  // namespace adapter

int main(int argc, char** argv) { return adapter::run(argc, argv); }
