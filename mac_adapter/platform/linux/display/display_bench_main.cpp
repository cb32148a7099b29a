// display-bench: the adapter on an Xvfb display managed by openbox: activation latency beside
// the window manager's own, the same while icons are drawn, the hide round trip, and the time
// to the ready line with a display and without; and, over 1,000 desktop entries, the first ping
// after the ready line, `frontmost` while other commands name windows, `hide` beside 20 windows
// that no entry names, and `frontmost` while a window whose process's root never answers is
// active.
//
// Usage: display-bench <path-to-mac-adapter> [--switches=N] [--icon-switches=N] [--hides=N]
//                      [--starts=N] [--naming-rounds=N]
//
// Every figure is reported, none is asserted. The window manager's time is measured in the same
// run by a plain xcb client that, like the adapter, reads _NET_ACTIVE_WINDOW when told that it
// changed; both clocks start when the activation request is sent.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "adapter_core/json_value.h"
#include "mac_adapter/bench_statistics_testing.h"
#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/platform/linux/bundles/bundle_layout_testing.h"
#include "mac_adapter/platform/linux/desktop_entries/desktop_files_testing.h"
#include "mac_adapter/platform/linux/display/frontmost_lines_testing.h"
#include "mac_adapter/platform/linux/display/ready_line_bench_testing.h"
#include "mac_adapter/platform/linux/display/sightings_bench_testing.h"
#include "mac_adapter/platform/linux/display/x11_server_testing.h"
#include "mac_adapter/protocol_lines_testing.h"

namespace adapter {
namespace {

using testing::milliseconds;
using testing::percentile;
using testing::printLatencies;

using Clock = std::chrono::steady_clock;
using testing::ChildProcess;
using testing::DisplayProbe;
using testing::TestClient;
using testing::X11Server;

// The defaults hold for each option that is left out. The counts are samples per series, so
// `starts` of 30 means 30 launches with a display and 30 without.
struct Settings {
  std::string adapter;
  int switches = 1000;
  int iconSwitches = 200;
  int hides = 50;
  int starts = 30;
  // Used by two measurements: the naming one runs this many rounds, the stalled-root one at most
  // three of them. Zero or less skips both.
  int namingRounds = 9;
};

/// Watches _NET_ACTIVE_WINDOW on its own connection and thread, as a plain client would, and
/// stamps each value it reads.
class ActiveWindowWatcher {
 public:
  // The root window is watched before the thread starts, so the loop's first read already has the
  // subscription behind it. The thread records each value until nextActiveWindowChange() returns
  // nothing.
  explicit ActiveWindowWatcher(const std::string& display) : probe_(display) {
    probe_.watchRoot();
    thread_ = std::thread([this] {
      while (auto window = probe_.nextActiveWindowChange()) seen_.record(*window);
    });
  }
  // The order matters: shutting the probe down makes the blocked read return nothing, which ends
  // the loop. Joining first would wait for a loop that nobody has told to stop, and leaving the
  // thread unjoined would terminate the program.
  ~ActiveWindowWatcher() {
    probe_.shutDown();
    thread_.join();
  }

  /// When the watcher first read `window` as active at or after `since`; nothing on time-out.
  std::optional<Clock::time_point> seenAt(std::uint32_t window, Clock::time_point since) {
    // Called from the measuring thread while the watcher thread records, so `seen_` is what the
    // two threads share. `since` keeps an earlier activation of the same window from being taken
    // for the current one.
    return seen_.seenAt(window, since);
  }

 private:
  // The thread's loop uses this and `seen_`, so both must outlive it; the join in the destructor's
  // body runs before any member is destroyed.
  DisplayProbe probe_;
  testing::Sightings<std::uint32_t> seen_;
  std::thread thread_;
};

// Matches by prefix, so "icon" accepts "icon0", "icon1" and so on. With numbered ids, "hide1"
// would accept "hide10" too, which does no harm while each command is sent only after the one
// before it was answered. Lines that do not parse, carry no id or have an id that is not a string,
// such as events, are no answers.
bool isAnswerTo(const std::string& line, std::string_view idPrefix) {
  auto message = JSONValue::parse(line);
  if (!message || (*message)["id"] == nullptr) return false;
  return (*message)["id"]->stringValue().value_or("").starts_with(idPrefix);
}

// One display with three bundled clients, shared by all measurements in turn, so each of them
// starts from the windows and focus that the last one left. Members are destroyed in reverse
// order: the clients go before the directory that holds their programs, and the server goes last.
struct Session {
  X11Server server;
  BundleLayout::TemporaryDirectory dir;
  // Initialised from `dir`, so it must stay declared after it.
  std::string home = dir.path() + "/home";
  std::optional<DisplayProbe> probe;
  std::unique_ptr<TestClient> first, second, third;

  // The probe and the clients need a running server, which the member initialisation has already
  // provided by the time this body runs.
  Session() {
    BundleLayout::makeDirectories(home);
    probe.emplace(server.display());
    first = std::make_unique<TestClient>(
        server, testing::installTestClientBundle(dir.path(), "First", "org.example.first"),
        TestClient::Options{});
    second = std::make_unique<TestClient>(
        server, testing::installTestClientBundle(dir.path(), "Second", "org.example.second"),
        TestClient::Options{});
    third = std::make_unique<TestClient>(
        server, testing::installTestClientBundle(dir.path(), "Third", "org.example.third"),
        TestClient::Options{});
  }

  // Launches a fresh adapter whose home is inside the temporary directory rather than the user's
  // own. The caller ends it by closing its stdin and then waiting for its exit.
  std::unique_ptr<ChildProcess> startAdapter(const std::string& adapter, bool withDisplay) {
    ChildProcess::Options options;
    options.environment = {withDisplay ? server.environment() : "DISPLAY=", "HOME=" + home};
    return std::make_unique<ChildProcess>(std::vector<std::string>{adapter}, options);
  }
};

/// Switches between the first two applications `count` times and returns the adapter's and
/// the watcher's latencies. With `drawIcons`, a 1024-pixel icon command is always in flight.
std::pair<std::vector<double>, std::vector<double>> measureSwitches(Session& session,
                                                                    const Settings& settings,
                                                                    int count, bool drawIcons,
                                                                    int& stalls) {
  auto adapter = session.startAdapter(settings.adapter, true);
  ActiveWindowWatcher watcher(session.server.display());
  // The third client is put in front first because the loop begins with the first one: its opening
  // activation is then a real change of the active window.
  session.probe->activate(session.third->windows()[0]);
  session.probe->waitForActive(session.third->windows()[0]);
  adapter->readLines(2);  // the ready line and the start-up event
  // Events of the warm-up activation, if any, are read below as unrelated lines.
  int icons = 0;
  // Each request gets a new id, and the loop below sends the next one only when an answer arrives,
  // so one icon is in flight at a time and requests do not pile up.
  auto askIcon = [&] {
    adapter->write(testing::commandLine("icon" + std::to_string(icons++), "appIcon",
                                        R"(,"bundleId":"org.example.first","size":1024)"));
  };
  if (drawIcons) askIcon();

  std::vector<double> adapterMs, managerMs;
  const TestClient* clients[] = {session.first.get(), session.second.get()};
  // Even rounds activate the first client and odd rounds the second, so no round asks for the
  // window that is already active, which would give no event to time.
  for (int i = 0; i < count; ++i) {
    const TestClient& target = *clients[i % 2];
    // Taken before the request is sent, and used for both latencies, so the adapter's figure and
    // the watcher's can be compared.
    const auto start = Clock::now();
    session.probe->activate(target.windows()[0]);
    std::optional<Clock::time_point> eventAt;
    int waits = 0;
    while (!eventAt) {
      // The short wait only sets how often the window manager is nudged; it does not end the
      // round.
      auto lines = adapter->readLines(1, std::chrono::milliseconds(200));
      if (lines.empty()) {
        // openbox now and then sits on a request it has read until another event comes.
        if (++waits == 1) ++stalls;
        // Sent after each empty wait, while the stall is counted on the first one only, so
        // `stalls` is a number of switches and not of nudges. The time lost stays in the sample.
        session.probe->nudgeWindowManager();
        // The 51st empty wait of a round gives up, after roughly 10 seconds of silence (51 times
        // 200 ms).
        if (waits > 50) {
          std::fprintf(stderr, "display-bench: no activation event\n");
          std::exit(1);
        }
        continue;
      }
      // Only an event naming the target's pid ends the round. Events left from earlier activations
      // are passed over, and an icon answer triggers the next icon request.
      if (const auto front = testing::frontOfLine(lines[0]); front && front->pid == target.pid()) {
        eventAt = Clock::now();
      } else if (drawIcons && isAnswerTo(lines[0], "icon")) {
        askIcon();
      }
    }
    // Asked after the adapter's event, but the watcher stamped the value when it read it, so the
    // delay of asking is not measured. If the watcher saw nothing the sample is left out, and the
    // two series can then differ in length.
    const auto managerAt = watcher.seenAt(target.windows()[0], start);
    adapterMs.push_back(milliseconds(*eventAt - start));
    if (managerAt) managerMs.push_back(milliseconds(*managerAt - start));
  }
  adapter->closeStdin();
  adapter->waitForExit();
  return {adapterMs, managerMs};
}

std::vector<double> measureHides(Session& session, const Settings& settings) {
  auto adapter = session.startAdapter(settings.adapter, true);
  adapter->readLines(1);
  std::vector<double> samples;
  const auto window = session.third->windows()[0];
  for (int i = 0; i < settings.hides; ++i) {
    // Undoes the hide of the previous round: the window must be out of its iconic state and active
    // again before the clock starts, or the next hide would find nothing to do.
    session.probe->activate(window);
    session.probe->waitFor([&] { return !session.probe->isIconic(window); });
    session.probe->waitForActive(window);
    const std::string id = "hide" + std::to_string(i);
    const auto start = Clock::now();
    adapter->write(testing::commandLine(id, "hide", R"(,"bundleId":"org.example.third")"));
    for (;;) {
      // The 5 seconds apply to each line, not to the whole answer: an event in between starts the
      // wait afresh.
      auto lines = adapter->readLines(1, std::chrono::seconds(5));
      if (lines.empty()) {
        std::fprintf(stderr, "display-bench: no hide answer\n");
        std::exit(1);
      }
      // Events caused by the activation above and by the hide itself arrive on the same stream and
      // are skipped.
      if (!isAnswerTo(lines[0], id)) continue;
      samples.push_back(milliseconds(Clock::now() - start));
      // Checked after the sample is stored: an answer that does not report the application hidden
      // still counts as a round trip, and is mentioned on stderr.
      if (lines[0].find(R"("hidden":true)") == std::string::npos) {
        std::fprintf(stderr, "display-bench: not hidden: %s\n", lines[0].c_str());
      }
      break;
    }
  }
  adapter->closeStdin();
  adapter->waitForExit();
  return samples;
}

std::vector<double> measureStarts(Session& session, const Settings& settings, bool withDisplay) {
  // The lambda starts a new adapter each time it is called; readyLineTimes() does the timing.
  return testing::readyLineTimes("display-bench", settings.starts, [&] {
    return session.startAdapter(settings.adapter, withDisplay);
  });
}

/// The time from writing `line` (whose id starts with `id`) to its answer; nothing when no
/// answer comes within `timeout`.
std::optional<double> answerTime(ChildProcess& adapter, const std::string& line,
                                 const std::string& id,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto start = Clock::now();
  adapter.write(line);
  // The limit covers the whole wait, however many other lines come first: with a timeout of 10 s
  // and 3 s spent, the next read may take 7 s. Lines that are not the answer are consumed and
  // dropped, so a later read cannot find them.
  while (Clock::now() - start < timeout) {
    auto lines = adapter.readLines(
        1, std::chrono::duration_cast<std::chrono::milliseconds>(timeout - (Clock::now() - start)));
    if (lines.empty()) break;
    if (isAnswerTo(lines[0], id)) return milliseconds(Clock::now() - start);
  }
  return std::nullopt;
}

/// Reads lines until the answer to `id` (sent earlier) arrives.
void awaitAnswer(ChildProcess& adapter, const std::string& id) {
  // Stops at the answer, after 30 seconds without a line, or after 1,000 lines, and does not tell
  // the caller which it was.
  for (int i = 0; i < 1000; ++i) {
    auto lines = adapter.readLines(1, std::chrono::seconds(30));
    if (lines.empty() || isAnswerTo(lines[0], id)) return;
  }
}

/// Window naming over 1,000 desktop entries (none naming the windows), with 20 windows that no
/// entry names, one of them active.
void measureNaming(Session& session, const Settings& settings) {
  const std::string data = session.dir.path() + "/naming-data";
  for (int i = 0; i < 1000; ++i) {
    testing::writeDesktopFile(data + "/applications/app-" + std::to_string(i) + ".desktop",
                              "App " + std::to_string(i), testing::benchmarkEntryKeys(i));
  }
  std::vector<std::unique_ptr<TestClient>> unnamed;
  for (int i = 0; i < 20; ++i) {
    TestClient::Options options;
    options.className = "Unnamed" + std::to_string(i);
    unnamed.push_back(
        std::make_unique<TestClient>(session.server, X11Server::testClientPath(), options));
  }
  // One of the windows that no entry names is kept in front, so each `frontmost` below asks about
  // a window whose naming finds no match.
  session.probe->activate(unnamed[0]->windows()[0]);
  session.probe->waitForActive(unnamed[0]->windows()[0]);

  // Like Session::startAdapter(), but with the data folders redirected as well: XDG_DATA_HOME
  // holds the 1,000 written entries, and XDG_DATA_DIRS points away from the system's folders,
  // whose entries would otherwise add to the count.
  auto start = [&](bool withDisplay) {
    ChildProcess::Options options;
    options.environment = {
        withDisplay ? session.server.environment() : "DISPLAY=", "HOME=" + session.home,
        "XDG_DATA_HOME=" + data, "XDG_DATA_DIRS=" + session.dir.path() + "/no-such-folder"};
    return std::make_unique<ChildProcess>(std::vector<std::string>{settings.adapter}, options);
  };
  std::vector<double> firstPing, firstPingNoDisplay, alone, duringIcon, duringList, list, hide;
  // Each block below starts its own adapter, because the first command after the ready line is
  // what is timed; a process that had already answered something could have its entries loaded. A
  // command that is not answered in time adds no sample.
  for (int round = 0; round < settings.namingRounds; ++round) {
    for (const bool withDisplay : {true, false}) {
      auto adapter = start(withDisplay);
      adapter->readLines(1);
      if (auto ms = answerTime(*adapter, testing::commandLine("p", "ping"), "p")) {
        (withDisplay ? firstPing : firstPingNoDisplay).push_back(*ms);
      }
      adapter->closeStdin();
      adapter->waitForExit();
    }
    {
      auto adapter = start(true);
      adapter->readLines(1);
      if (auto ms = answerTime(*adapter, testing::commandLine("f", "frontmost"), "f"))
        alone.push_back(*ms);
      adapter->closeStdin();
      adapter->waitForExit();
    }
    {
      auto adapter = start(true);
      adapter->readLines(1);
      // Written without waiting for its answer, so that `frontmost` is asked while the icon is
      // still being worked on.
      adapter->write(testing::commandLine("icon", "appIcon", R"(,"bundleId":"app-7","size":64)"));
      if (auto ms = answerTime(*adapter, testing::commandLine("f", "frontmost"), "f"))
        duringIcon.push_back(*ms);
      adapter->closeStdin();
      adapter->waitForExit();
    }
    {
      auto adapter = start(true);
      adapter->readLines(1);
      // The list's clock starts before its command is written and runs on while `frontmost` is
      // answered, so the listApps figure covers both commands.
      const auto listStart = Clock::now();
      adapter->write(testing::commandLine("list", "listApps"));
      if (auto ms = answerTime(*adapter, testing::commandLine("f", "frontmost"), "f"))
        duringList.push_back(*ms);
      awaitAnswer(*adapter, "list");
      list.push_back(milliseconds(Clock::now() - listStart));
      // Sent once the wait for the list is over, so it is not timed against that command. "app-7"
      // is one of the written entries, and none of the open windows belongs to it.
      if (auto ms = answerTime(*adapter,
                               testing::commandLine("h", "hide", R"(,"bundleId":"app-7")"), "h")) {
        hide.push_back(*ms);
      }
      adapter->closeStdin();
      adapter->waitForExit();
    }
  }
  // A window that an entry names by its class, in front at start: the first event that names it.
  std::vector<double> firstNamed;
  {
    TestClient::Options options;
    // The class equals the ID of the entry written above as app-3.desktop, which is how the window
    // gets its name. The window stays in front through all rounds, so each new adapter finds it
    // there at start.
    options.className = "app-3";
    TestClient named(session.server, X11Server::testClientPath(), options);
    session.probe->activate(named.windows()[0]);
    session.probe->waitForActive(named.windows()[0]);
    for (int round = 0; round < settings.namingRounds; ++round) {
      auto adapter = start(true);
      adapter->readLines(1);
      // Starts when the ready line has been read, so launching the process is not part of the
      // figure.
      const auto ready = Clock::now();
      // Looks at no more than ten lines, since events that do not yet carry the entry's ID may
      // come first. A round without a match adds no sample.
      for (int i = 0; i < 10; ++i) {
        auto lines = adapter->readLines(1, std::chrono::seconds(10));
        if (lines.empty()) break;
        if (lines[0].find(R"("bundleId":"app-3")") != std::string::npos) {
          firstNamed.push_back(milliseconds(Clock::now() - ready));
          break;
        }
      }
      adapter->closeStdin();
      adapter->waitForExit();
    }
    // Hands the front back to an unnamed window while `named` is still open; its client is
    // destroyed at the end of this block.
    session.probe->activate(unnamed[0]->windows()[0]);
    session.probe->waitForActive(unnamed[0]->windows()[0]);
  }
  printLatencies("1,000 entries: ready line -> first event naming the entry", firstNamed);
  printLatencies("1,000 entries: ready line -> first ping answered, DISPLAY", firstPing);
  printLatencies("1,000 entries: ready line -> first ping answered, none", firstPingNoDisplay);
  printLatencies("1,000 entries: first frontmost, nothing else asked", alone);
  printLatencies("1,000 entries: frontmost during a first appIcon", duringIcon);
  printLatencies("1,000 entries, 20 unnamed windows: frontmost during listApps", duringList);
  printLatencies("1,000 entries, 20 unnamed windows: listApps", list);
  printLatencies("1,000 entries, 20 unnamed windows: hide of an entry", hide);
}

/// `frontmost` and the exit after end of input while the active window's process is rooted
/// where nothing answers.
void measureStalledRoot(Session& session, const Settings& settings) {
  TestClient::Options options;
  options.className = "Stalled";
  options.stalledRoot = true;
  std::unique_ptr<TestClient> stalled;
  // Setting up such a client can fail, and that is reported as a measurement not made: the
  // benchmark goes on and keeps its other figures.
  try {
    stalled = std::make_unique<TestClient>(session.server, X11Server::testClientPath(), options);
  } catch (const std::exception& error) {
    std::printf("stalled root: not measured (%s)\n", error.what());
    return;
  }
  session.probe->activate(stalled->windows()[0]);
  session.probe->waitForActive(stalled->windows()[0]);
  std::vector<double> frontmost, exits;
  int unanswered = 0;
  // Capped because a round can be slow, with up to 4 s for the answer and up to 20 s for the exit.
  // The default of 9 naming rounds gives 3 here.
  for (int round = 0; round < std::min(settings.namingRounds, 3); ++round) {
    auto adapter = session.startAdapter(settings.adapter, true);
    adapter->readLines(1);
    if (auto ms = answerTime(*adapter, testing::commandLine("f", "frontmost"), "f",
                             std::chrono::seconds(4))) {
      frontmost.push_back(*ms);
    } else {
      // Counted apart from the samples, so that a command without an answer does not enter the
      // latencies as a made-up 4 s.
      ++unanswered;
    }
    // The clock starts before stdin is closed, so the figure covers all the adapter does to
    // finish, including any work still waiting on the stalled root.
    const auto closed = Clock::now();
    adapter->closeStdin();
    adapter->waitForExit(std::chrono::seconds(20));
    exits.push_back(milliseconds(Clock::now() - closed));
  }
  printLatencies("stalled root active: frontmost answered", frontmost);
  if (unanswered > 0) std::printf("  (%d frontmost commands unanswered after 4 s)\n", unanswered);
  printLatencies("stalled root active: end of input -> exit", exits);
}

Settings parse(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: display-bench <mac-adapter> [--switches=N] [--icon-switches=N] "
                 "[--hides=N] [--starts=N]\n");
    // 64 is the conventional exit status for a command line used wrongly (EX_USAGE).
    std::exit(64);
  }
  Settings settings;
  settings.adapter = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    auto number = [&](const char* prefix, int& into) {
      // The prefix must stand at position 0, which keeps "--icon-switches=" apart from
      // "--switches=". For "--hides=20" the 8 characters of the prefix are skipped and "20" is
      // converted. Text that is not a number gives 0, and an argument that matches no prefix is
      // ignored.
      if (argument.rfind(prefix, 0) == 0) into = std::atoi(argument.c_str() + std::strlen(prefix));
    };
    number("--switches=", settings.switches);
    number("--icon-switches=", settings.iconSwitches);
    number("--hides=", settings.hides);
    number("--starts=", settings.starts);
    number("--naming-rounds=", settings.namingRounds);
  }
  return settings;
}

}  // namespace
}  // namespace adapter

int main(int argc, char** argv) {
  using namespace adapter;
  const Settings settings = parse(argc, argv);
  // Missing programs are not an error: the exit status is 0, so a machine without them does not
  // fail the run.
  if (!X11Server::available()) {
    std::printf("display-bench: Xvfb or openbox is not installed; nothing measured\n");
    return 0;
  }
  Session session;
  std::printf("display-bench on Xvfb %s with openbox\n", session.server.display().c_str());

  int stalls = 0;
  // The plain switches come first and the icon run repeats them under load, each with its own
  // adapter and its own stall count.
  auto [adapterMs, managerMs] =
      measureSwitches(session, settings, settings.switches, false, stalls);
  printLatencies("activation: request -> adapter's event line", adapterMs);
  printLatencies("activation: request -> property read by a plain client", managerMs);
  // Subtracts one 99th percentile from the other, so it compares the two distributions and not
  // single switches. The sign is printed: a positive value means that the adapter was later. The
  // target is only shown and does not change the exit status.
  std::printf("%-58s %+.3f ms (target: at most +2 ms)\n", "  p99 difference",
              percentile(adapterMs, 0.99) - percentile(managerMs, 0.99));
  int iconStalls = 0;
  auto [iconAdapterMs, iconManagerMs] =
      measureSwitches(session, settings, settings.iconSwitches, true, iconStalls);
  printLatencies("while 1024-px icons are drawn: adapter's event line", iconAdapterMs);
  printLatencies("while 1024-px icons are drawn: plain client", iconManagerMs);
  if (stalls + iconStalls > 0) {
    std::printf("  (%d + %d switches waited for the window manager to be woken)\n", stalls,
                iconStalls);
  }
  printLatencies("hide, one window: command -> answer", measureHides(session, settings));
  printLatencies("ready line, DISPLAY set", measureStarts(session, settings, true));
  printLatencies("ready line, no DISPLAY", measureStarts(session, settings, false));
  // The naming windows and entries are made only here, after the figures above were taken, so they
  // cannot affect them.
  if (settings.namingRounds > 0) {
    measureNaming(session, settings);
    measureStalledRoot(session, settings);
  }
  return 0;
}
