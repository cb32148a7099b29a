// wayland-bench: the adapter on sway headless with two native clients (foot and galculator):
// activation latency beside the compositor's own notification to a plain foreign-toplevel
// client, the hide round trip, and the time to the ready line with WAYLAND_DISPLAY and without.
//
// Usage: wayland-bench <path-to-mac-adapter> [--switches=N] [--starts=N]
//
// Every figure is reported, none is asserted. The compositor's time is when a plain client of
// the window list, on its own connection and thread, reads the target window's `activated`
// state; both clocks start when the focus request is sent over sway's IPC socket.
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "adapter_core/json_value.h"
#include "mac_adapter/bench_statistics_testing.h"
#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/platform/linux/display/frontmost_lines_testing.h"
#include "mac_adapter/platform/linux/display/ready_line_bench_testing.h"
#include "mac_adapter/platform/linux/display/sightings_bench_testing.h"
#include "mac_adapter/platform/linux/display/wayland/sway_server_testing.h"
#include "mac_adapter/platform/linux/display/wayland/wayland_toplevels.h"
#include "mac_adapter/protocol_lines_testing.h"

namespace adapter {
namespace {

using Clock = std::chrono::steady_clock;
using testing::ChildProcess;
using testing::milliseconds;
using testing::percentile;
using testing::printLatencies;
using testing::SwayServer;

// `switches` counts the recorded focus switches, with the warm-up ones added on top. `starts` sets
// the number of adapter launches per ready-line figure and also the number of hide rounds.
struct Settings {
  std::string adapter;
  int switches = 500;
  int starts = 20;
};

/// A plain client of the compositor's window list on its own thread, stamping each change of
/// the activated window's app id.
class ActivationWatcher {
 public:
  // Blocks until the new thread reports whether it connected, so a constructed watcher is already
  // listening. `socket` is captured by value because the thread lives on after the constructor's
  // argument is gone.
  explicit ActivationWatcher(const std::string& socket) {
    std::promise<bool> connected;
    auto ready = connected.get_future();
    thread_ = std::thread([&, socket] {
      auto list = WaylandToplevels::connect(context_, socket, nullptr);
      connected.set_value(list != nullptr);
      if (!list) return;
      // The callback refers to `list`, a local of the thread function, which stays alive until
      // run() returns. A change that leaves no window activated, or one without an app id, records
      // nothing.
      list->onChange([&] {
        const auto active = list->activeToplevel();
        if (active && active->appId) seen_.record(*active->appId);
      });
      // The work guard keeps run() from returning while no handler is queued, so the thread ends
      // only through the destructor's stop().
      auto work = asio::make_work_guard(context_);
      context_.run();
    });
    if (!ready.get()) {
      std::fprintf(stderr, "wayland-bench: the plain client could not connect\n");
      std::exit(1);
    }
  }
  ~ActivationWatcher() {
    // The stop must come before the join, which would otherwise wait forever on the guarded run().
    // Joining here also ends the thread before the members it uses are destroyed.
    context_.stop();
    thread_.join();
  }

  /// When the watcher first read `appId` as activated at or after `since`; nothing on time-out.
  std::optional<Clock::time_point> seenAt(const std::string& appId, Clock::time_point since) {
    return seen_.seenAt(appId, since);
  }

 private:
  // Filled on the watcher's thread and queried from the measuring thread through seenAt().
  testing::Sightings<std::string> seen_;
  asio::io_context context_;
  std::thread thread_;
};

// The compositor with its two clients, shared by all measurements. `sway` stays the first member:
// `home` and `socket` are initialised from it, and reverse destruction order lets the client
// processes go before their server.
struct Session {
  SwayServer sway;
  std::string home = sway.userDirectory("home");
  std::string socket = sway.socketPath();
  std::unique_ptr<ChildProcess> foot, galculator;
  testing::SwayView footView, galculatorView;

  // Puts HOME and the config and cache directories under the session's own directory, so the
  // user's settings do not shape the figures. GDK_BACKEND=wayland makes the GTK client open a
  // native Wayland window instead of an X one.
  std::vector<std::string> environment() const {
    return {"HOME=" + home,
            "XDG_CONFIG_HOME=" + home + "/.config",
            "XDG_CACHE_HOME=" + home + "/.cache",
            "XDG_DATA_DIRS=/usr/share",
            "LANG=C.UTF-8",
            "NO_AT_BRIDGE=1",
            "GDK_BACKEND=wayland"};
  }

  Session() {
    foot = sway.startClient({"/usr/bin/foot"}, environment());
    galculator = sway.startClient({"/usr/bin/galculator"}, environment());
    // Matches a view to its client by process id, so it does not matter which of the two maps its
    // window first.
    auto found = [&](ChildProcess& process) {
      auto view = sway.waitForView([&](const auto& each) { return each.pid == process.pid(); },
                                   std::chrono::seconds(30));
      if (!view) {
        std::fprintf(stderr, "wayland-bench: a client mapped no window\n");
        std::exit(1);
      }
      return *view;
    };
    footView = found(*foot);
    galculatorView = found(*galculator);
  }

  std::unique_ptr<ChildProcess> startAdapter(const std::string& adapter, bool withCompositor) {
    auto extra = environment();
    // The same sway keeps running in both cases; only the variables by which the adapter would
    // find a display are set to empty.
    if (!withCompositor) extra.insert(extra.end(), {"WAYLAND_DISPLAY=", "DISPLAY="});
    return std::make_unique<ChildProcess>(std::vector<std::string>{adapter},
                                          sway.clientOptions(extra));
  }
};

// Returns the adapter's latencies first, then the plain client's, in milliseconds. The second list
// can be shorter, so the two are compared by percentile and not pair by pair.
std::pair<std::vector<double>, std::vector<double>> measureSwitches(Session& session,
                                                                    const Settings& settings) {
  auto adapter = session.startAdapter(settings.adapter, true);
  ActivationWatcher watcher(session.socket);
  // Both lines must be consumed before the loop, or the start-up event could be taken for the
  // answer to the first focus request.
  adapter->readLines(2);  // the ready line and the start-up event
  struct Target {
    std::int64_t conId;
    std::int64_t pid;
    const char* appId;
  };
  const Target targets[] = {
      {session.footView.conId, session.foot->pid(), "foot"},
      {session.galculatorView.conId, session.galculator->pid(), "galculator"},
  };
  std::vector<double> adapterMs, compositorMs;
  // The first switches let the namings be worked out; they are not counted.
  const int warmUp = 4;
  // Even rounds focus foot and odd ones galculator, so successive requests always name different
  // windows. With the default 500 switches the loop runs 504 times: rounds 0 to 3 are dropped and
  // each client gives 250 samples.
  for (int i = 0; i < settings.switches + warmUp; ++i) {
    const Target& target = targets[i % 2];
    const auto start = Clock::now();
    if (!session.sway.sendFocus(target.conId)) {
      std::fprintf(stderr, "wayland-bench: the focus request could not be sent\n");
      std::exit(1);
    }
    std::optional<Clock::time_point> eventAt;
    // Lines about another process are skipped. The five seconds apply to each read, so the run
    // gives up only after that long without a line.
    while (!eventAt) {
      auto lines = adapter->readLines(1, std::chrono::seconds(5));
      if (lines.empty()) {
        std::fprintf(stderr, "wayland-bench: no activation event\n");
        std::exit(1);
      }
      const auto front = testing::frontOfLine(lines[0]);
      if (front && front->pid == target.pid) eventAt = Clock::now();
    }
    const auto compositorAt = watcher.seenAt(target.appId, start);
    if (i < warmUp) continue;
    adapterMs.push_back(milliseconds(*eventAt - start));
    if (compositorAt) compositorMs.push_back(milliseconds(*compositorAt - start));
  }
  // Closing stdin is the only signal to finish that the adapter gets here, so it has to come
  // before the wait.
  adapter->closeStdin();
  adapter->waitForExit();
  return {adapterMs, compositorMs};
}

std::vector<double> measureHides(Session& session, const Settings& settings) {
  std::vector<double> samples;
  auto adapter = session.startAdapter(settings.adapter, true);
  adapter->readLines(2);
  for (int i = 0; i < settings.starts; ++i) {
    // Back on the screen, in front, then hidden again.
    session.sway.sendFocus(session.galculatorView.conId);
    // Waiting for the window to show keeps the time of bringing it back out of the hide sample.
    session.sway.waitForView([&](const auto& view) {
      return view.conId == session.galculatorView.conId && view.visible;
    });
    // Each round has its own id, h0, h1 and so on, so an answer can be told from other lines.
    std::string id = std::to_string(i);
    id.insert(0, 1, 'h');
    const auto start = Clock::now();
    adapter->write(testing::commandLine(id, "hide", R"(,"bundleId":"galculator")"));
    // The focus request above can cause event lines too; anything without this round's id is
    // passed over.
    for (;;) {
      auto lines = adapter->readLines(1, std::chrono::seconds(5));
      if (lines.empty()) {
        std::fprintf(stderr, "wayland-bench: no hide answer\n");
        std::exit(1);
      }
      const auto answer = JSONValue::parse(lines[0]);
      if (!answer || (*answer)["id"] == nullptr || (*answer)["id"]->stringValue() != id) continue;
      // This compares raw text, so it depends on the adapter writing the field without spaces.
      if (lines[0].find("\"hidden\":true") == std::string::npos) {
        std::fprintf(stderr, "wayland-bench: not hidden: %s\n", lines[0].c_str());
        std::exit(1);
      }
      samples.push_back(milliseconds(Clock::now() - start));
      break;
    }
  }
  adapter->closeStdin();
  adapter->waitForExit();
  return samples;
}

std::vector<double> measureStarts(Session& session, const Settings& settings, bool withCompositor) {
  return testing::readyLineTimes("wayland-bench", settings.starts, [&] {
    return session.startAdapter(settings.adapter, withCompositor);
  });
}

// The first argument is always taken as the adapter's path. Unknown options are ignored, the last
// of a repeated option wins, and a value that is not a number becomes 0. The offsets 11 and 9 are
// the lengths of the two prefixes.
Settings parse(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: wayland-bench <path-to-mac-adapter> [--switches=N] [--starts=N]\n");
    std::exit(2);
  }
  Settings settings;
  settings.adapter = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.starts_with("--switches=")) settings.switches = std::atoi(argument.c_str() + 11);
    if (argument.starts_with("--starts=")) settings.starts = std::atoi(argument.c_str() + 9);
  }
  return settings;
}

}  // namespace
}  // namespace adapter

// Exits with 0 when sway cannot start, 1 when a measurement breaks off and 2 on missing arguments.
int main(int argc, char** argv) {
  using namespace adapter;
  const Settings settings = parse(argc, argv);
  // A trial server finds out whether sway can run here at all. It is shut down before Session
  // starts its own.
  std::optional<testing::SwayServer> probe;
  if (auto reason = testing::SwayServer::start(probe)) {
    std::printf("wayland-bench: sway headless did not start (%s); nothing measured\n",
                reason->c_str());
    return 0;
  }
  probe.reset();
  Session session;
  std::printf("wayland-bench on sway headless with foot and galculator\n");
  auto [adapterMs, compositorMs] = measureSwitches(session, settings);
  printLatencies("activation: request -> adapter's event line", adapterMs);
  printLatencies("activation: request -> `activated` read by a plain client", compositorMs);
  // Adapter over plain client: 6 ms against 3 ms prints 2.00. The target is only printed and does
  // not affect the exit code.
  std::printf("%-58s %.2f (target: at most 2)\n", "  p99 ratio",
              percentile(adapterMs, 0.99) / percentile(compositorMs, 0.99));
  std::printf("%-58s %.2f\n", "  p50 ratio",
              percentile(adapterMs, 0.5) / percentile(compositorMs, 0.5));
  // Runs after the switches because its last round leaves galculator hidden.
  printLatencies("hide, one window (scratchpad): command -> answer",
                 measureHides(session, settings));
  printLatencies("ready line, WAYLAND_DISPLAY set", measureStarts(session, settings, true));
  printLatencies("ready line, no WAYLAND_DISPLAY or DISPLAY",
                 measureStarts(session, settings, false));
  return 0;
}
