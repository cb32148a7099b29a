// Whole conversations with the built adapter on a Wayland session (sway headless) with native
// clients (foot, galculator on GTK's Wayland backend) and an X client through Xwayland.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "adapter_core/json_value.h"
#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/platform/linux/display/frontmost_lines_testing.h"
#include "mac_adapter/platform/linux/display/wayland/sway_server_testing.h"
#include "mac_adapter/platform/linux/display/x11_server_testing.h"
#include "mac_adapter/protocol_lines_testing.h"

namespace adapter {
namespace {

using testing::ChildProcess;
using testing::Front;
using testing::frontOf;
using testing::frontOfLine;
using testing::hideOutcome;
using testing::SwayServer;
using testing::SwayView;
using testing::valueOf;

constexpr const char* foot = "/usr/bin/foot";
constexpr const char* galculator = "/usr/bin/galculator";

class WaylandConversation : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {foot, galculator}) {
      if (::access(program, X_OK) != 0) {
        GTEST_SKIP() << program << " is not installed (scripts/install-deps installs it)";
      }
    }
    SKIP_UNLESS_SWAY_STARTS(sway_);
    home_ = sway_->userDirectory("home");
  }

  /// The session's environment for a program: a private home, the system's entries.
  std::vector<std::string> sessionEnvironment() const {
    return {"HOME=" + home_,
            "XDG_CONFIG_HOME=" + home_ + "/.config",
            "XDG_CACHE_HOME=" + home_ + "/.cache",
            "XDG_DATA_HOME=" + home_ + "/.local/share",
            "XDG_DATA_DIRS=/usr/share",
            "LANG=C.UTF-8",
            "LC_ALL=",
            "LC_MESSAGES=",
            "NO_AT_BRIDGE=1"};
  }

  std::unique_ptr<ChildProcess> startAdapter() {
    return std::make_unique<ChildProcess>(std::vector<std::string>{MAC_ADAPTER_BINARY},
                                          sway_->clientOptions(sessionEnvironment()));
  }

  std::unique_ptr<ChildProcess> startNative(const std::string& program) {
    auto environment = sessionEnvironment();
    environment.push_back("GDK_BACKEND=wayland");
    return sway_->startClient({program}, environment);
  }

  std::unique_ptr<ChildProcess> startX11(const std::string& className) {
    return sway_->startClient(
        {testing::X11Server::testClientPath(), "--class", className, "--title", className},
        sessionEnvironment());
  }

  /// sway's view of the window that `matches`, once it is there.
  template <typename Matches>
  SwayView awaitView(Matches matches) {
    auto view = sway_->waitForView(matches, std::chrono::seconds(20));
    if (!view) ADD_FAILURE() << "the window did not appear";
    return view.value_or(SwayView{});
  }

  void focus(const std::string& criteria, std::int64_t pid) {
    ASSERT_TRUE(sway_->focus(criteria)) << criteria;
    ASSERT_TRUE(sway_->waitForView([&](const auto& view) {
      return view.pid == pid && view.focused;
    })) << criteria
        << " did not come to the front";
  }

  std::optional<SwayServer> sway_;
  std::string home_;
};

TEST_F(WaylandConversation, StartupEventAnActivationPerSwitchFrontmostAgreeingAndHide) {
  // The X client has a desktop entry of its own (by its class), so that it can be hidden by ID.
  const std::string applications = home_ + "/.local/share/applications";
  std::filesystem::create_directories(applications);
  std::ofstream(applications + "/xtest.desktop")
      << "[Desktop Entry]\nType=Application\nName=X Test\nStartupWMClass=Xtest\nExec="
      << testing::programReachableByUser(testing::X11Server::testClientPath()) << "\n";
  auto terminal = startNative(foot);
  auto calculator = startNative(galculator);
  auto x11 = startX11("Xtest");
  awaitView([&](const auto& view) { return view.pid == terminal->pid(); });
  awaitView([&](const auto& view) { return view.pid == calculator->pid(); });
  awaitView([&](const auto& view) { return view.pid == x11->pid(); });
  const Front footFront{"foot", "Foot", terminal->pid()};
  const Front calculatorFront{"galculator", "Galculator", calculator->pid()};
  const Front x11Front{"xtest", "X Test", x11->pid()};
  focus("[app_id=\"foot\"]", terminal->pid());

  // The start-up event is written once, named, and a frontmost sent with the first lines waits
  // for the same naming; the two leave in either order.
  auto adapter = startAdapter();
  adapter->write(testing::commandLine("first", "frontmost"));
  auto lines = adapter->readLines(3);
  ASSERT_EQ(lines.size(), 3u);
  for (std::size_t i = 1; i < 3; ++i) {
    if (const auto value = valueOf(lines[i], "first")) {
      EXPECT_EQ(frontOf(*value), footFront) << lines[i];
    } else {
      EXPECT_EQ(frontOfLine(lines[i]), footFront) << lines[i];
    }
  }

  // An activation per switch, native or X, each named; frontmost agrees with the last one.
  struct Switch {
    std::string criteria;
    std::int64_t pid;
    Front front;
  };
  const Switch switches[] = {
      {"[app_id=\"galculator\"]", calculator->pid(), calculatorFront},
      {"[class=\"Xtest\"]", x11->pid(), x11Front},
      {"[app_id=\"foot\"]", terminal->pid(), footFront},
      {"[class=\"Xtest\"]", x11->pid(), x11Front},
      {"[app_id=\"galculator\"]", calculator->pid(), calculatorFront},
  };
  int step = 0;
  for (const auto& each : switches) {
    SCOPED_TRACE(::testing::Message() << each.criteria << " at step " << step);
    focus(each.criteria, each.pid);
    lines = adapter->readLines(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(frontOfLine(lines[0]), each.front) << lines[0];
    std::string id = std::to_string(step++);
    id.insert(0, 1, 'f');
    adapter->write(testing::commandLine(id, "frontmost"));
    lines = adapter->readLines(1);
    ASSERT_EQ(lines.size(), 1u);
    const auto value = valueOf(lines[0], id);
    ASSERT_TRUE(value) << lines[0];
    EXPECT_EQ(frontOf(*value), each.front);
  }

  // Hidden: the native window leaves the screen (sway ignores minimising, so it goes to the
  // scratchpad), the X window is minimised through the X display; an unknown one is not running.
  focus("[app_id=\"foot\"]", terminal->pid());
  ASSERT_EQ(frontOfLine(adapter->readLines(1).at(0)), footFront);
  adapter->write(testing::commandLine("h", "hide", R"(,"bundleId":"galculator")"));
  lines = adapter->readLines(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(valueOf(lines[0], "h"), hideOutcome(true, true)) << lines[0];
  const auto hidden =
      sway_->waitForView([&](const auto& view) { return view.pid == calculator->pid(); });
  ASSERT_TRUE(hidden);
  EXPECT_FALSE(hidden->visible);
  EXPECT_TRUE(hidden->inScratchpad);
  // sway marks an X window minimised when asked and leaves it on the screen: it goes to the
  // scratchpad too, and is hidden only once it has left the screen.
  adapter->write(testing::commandLine("x", "hide", R"(,"bundleId":"xtest")"));
  lines = adapter->readLines(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(valueOf(lines[0], "x"), hideOutcome(true, true)) << lines[0];
  const auto hiddenX = sway_->waitForView([&](const auto& view) { return view.pid == x11->pid(); });
  ASSERT_TRUE(hiddenX);
  EXPECT_FALSE(hiddenX->visible);
  EXPECT_TRUE(hiddenX->inScratchpad);
  adapter->write(testing::commandLine("n", "hide", R"(,"bundleId":"org.example.nobody")"));
  lines = adapter->readLines(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(valueOf(lines[0], "n"), hideOutcome(false, false)) << lines[0];

  adapter->closeStdin();
  const auto exit = adapter->waitForExit();
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(exit.out, "") << "no further event";
  EXPECT_EQ(exit.err, "");
}

TEST_F(WaylandConversation, WithoutSwaysIpcAWindowSwayKeepsOnScreenIsNotReportedHidden) {
  // sway 1.7 ignores the window list's minimise request; without its IPC nothing else can hide
  // the window, and the answer says so.
  auto terminal = startNative(foot);
  awaitView([&](const auto& view) { return view.pid == terminal->pid(); });
  auto options = sway_->clientOptions(sessionEnvironment());
  options.environment.push_back("SWAYSOCK=");
  ChildProcess adapter({MAC_ADAPTER_BINARY}, options);
  adapter.write(testing::commandLine("h", "hide", R"(,"bundleId":"foot")"));
  adapter.closeStdin();
  const auto exit = adapter.waitForExit();
  EXPECT_EQ(exit.status, 0);
  const auto lines = testing::splitLines(exit.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(valueOf(lines.back(), "h"), hideOutcome(false, true)) << exit.out;
  const auto view =
      sway_->waitForView([&](const auto& each) { return each.pid == terminal->pid(); });
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->visible);
  EXPECT_FALSE(view->inScratchpad);
}

TEST_F(WaylandConversation, ACompositorThatGoesAwayGivesOneDiagnosticAndNoFrontmostAfter) {
  auto terminal = startNative(foot);
  awaitView([&](const auto& view) { return view.pid == terminal->pid(); });
  focus("[app_id=\"foot\"]", terminal->pid());
  auto adapter = startAdapter();
  ASSERT_GE(adapter->readLines(2).size(), 2u) << "the ready line and the frontmost event";

  sway_->kill();
  terminal.reset();
  adapter->write(testing::commandLine("f", "frontmost") +
                 testing::commandLine("h", "hide", R"(,"bundleId":"foot")") +
                 testing::commandLine("p", "ping"));
  std::map<std::string, JSONValue> answers;
  for (int i = 0; i < 6 && answers.size() < 3; ++i) {
    const auto lines = adapter->readLines(1);
    if (lines.empty()) break;
    for (const char* id : {"f", "h", "p"}) {
      if (auto value = valueOf(lines[0], id)) answers.emplace(id, *value);
    }
  }
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_TRUE(answers["f"].isNull()) << "no frontmost application once the compositor is gone";
  EXPECT_EQ(answers["h"], hideOutcome(false, false));
  EXPECT_EQ(answers["p"], JSONValue(JSONValue::Object{{"pong", true}}));

  adapter->write(testing::commandLine("f2", "frontmost"));
  adapter->closeStdin();
  const auto exit = adapter->waitForExit();
  EXPECT_EQ(exit.status, 0);
  EXPECT_NE(exit.out.find(R"({"id":"f2","ok":true,"type":"result","value":null})"),
            std::string::npos)
      << exit.out;
  std::vector<std::string> compositorLines;
  for (const auto& line : testing::splitLines(exit.err)) {
    if (line.find("Wayland") != std::string::npos) compositorLines.push_back(line);
  }
  EXPECT_EQ(compositorLines,
            std::vector<std::string>{"[mac-adapter] lost the connection to the Wayland "
                                     "compositor; going on without its window list"})
      << "exactly one diagnostic";
}

TEST(WaylandConversationWithoutWindowList,
     ACompositorWithoutOneLeavesTheXDisplayWithOneDiagnostic) {
  // As on GNOME's Wayland session: a compositor that lists no windows (here none at all answers
  // the socket's name), and X clients seen through the X display alone.
  SKIP_UNLESS_X11_SERVER_AVAILABLE();
  testing::X11Server server;
  testing::DisplayProbe probe(server.display());
  testing::TestClient::Options clientOptions;
  clientOptions.className = "Xonly";
  testing::TestClient client(server, testing::X11Server::testClientPath(), clientOptions);
  probe.activate(client.windows()[0]);
  ASSERT_TRUE(probe.waitForActive(client.windows()[0]));
  testing::TemporaryDirectory dir;
  ChildProcess::Options options;
  options.environment = {server.environment(), "HOME=" + dir.path(),
                         "XDG_RUNTIME_DIR=" + dir.path(), "WAYLAND_DISPLAY=wayland-none",
                         "SWAYSOCK="};
  ChildProcess adapter({MAC_ADAPTER_BINARY}, options);
  adapter.write(testing::commandLine("f", "frontmost"));
  adapter.closeStdin();
  const auto exit = adapter.waitForExit();
  EXPECT_EQ(exit.status, 0);
  const auto lines = testing::splitLines(exit.out);
  ASSERT_EQ(lines.size(), 3u) << exit.out;
  const Front xonly{std::nullopt, "Xonly", client.pid()};
  // The start-up event and the answer to the first frontmost leave in either order.
  const bool answerFirst = valueOf(lines[1], "f").has_value();
  EXPECT_EQ(frontOfLine(lines[answerFirst ? 2 : 1]), xonly);
  const auto value = valueOf(lines[answerFirst ? 1 : 2], "f");
  ASSERT_TRUE(value) << exit.out;
  EXPECT_EQ(frontOf(*value), xonly);
  EXPECT_EQ(exit.err, "[mac-adapter] could not use the Wayland compositor " + dir.path() +
                          "/wayland-none (no connection); going on without its window list\n");
}

}  // namespace
}  // namespace adapter
