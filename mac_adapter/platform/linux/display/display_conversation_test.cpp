// Whole conversations with the built adapter on a real X display (Xvfb managed by openbox):
// the frontmost application, activation events, hiding, and a display that goes away.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "adapter_core/json_value.h"
#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/platform/linux/bundles/bundle_layout_testing.h"
#include "mac_adapter/platform/linux/display/frontmost_lines_testing.h"
#include "mac_adapter/platform/linux/display/x11_server_testing.h"
#include "mac_adapter/protocol_lines_testing.h"

namespace adapter {

// Shows values as their JSON text in failure messages.
[[maybe_unused]] static void PrintTo(const JSONValue& value, std::ostream* os) {
  std::string text;
  try {
    value.writeTo(text);
  } catch (const JSONEncodeError&) {
    text = "<not encodable>";
  }
  *os << text;
}

namespace {

using BundleLayout::TemporaryDirectory;
using testing::ChildProcess;
using testing::commandLine;
using testing::DisplayProbe;
using testing::Front;
using testing::frontOf;
using testing::frontOfLine;
using ::testing::HasSubstr;
using testing::hideOutcome;
using ::testing::Not;
using testing::TestClient;
using testing::valueOf;
using testing::X11Server;

const std::string adapterBinary = MAC_ADAPTER_BINARY;

/// The bundle identifier `org.example.<name>` made this test process's own. The running
/// bundle applications are all of the user's processes, not only this display's: another
/// run of these tests at the same time (another build, ctest -j) has clients of the same
/// names running, which a fixed identifier would rightly find.
std::string ownBundleId(const std::string& name) {
  return "org.example." + name + ".run" + std::to_string(::getpid());
}

std::string hide(const std::string& id, const std::string& bundleId) {
  return commandLine(id, "hide", R"(,"bundleId":")" + bundleId + "\"");
}

/// A display with its window manager, a temporary home, and the adapter started on both.
class DisplayConversation : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNLESS_X11_SERVER_AVAILABLE();
    server_.emplace();
    probe_.emplace(server_->display());
    home_ = dir_.path() + "/home";
    BundleLayout::makeDirectories(home_);
  }

  std::unique_ptr<ChildProcess> startAdapter() {
    ChildProcess::Options options;
    options.environment = {server_->environment(), "HOME=" + home_};
    return std::make_unique<ChildProcess>(std::vector<std::string>{adapterBinary}, options);
  }

  /// Runs a copy of the test client from `<dir>/Elsewhere/<name>.app`, whose Info.plist
  /// declares `bundleId`.
  std::unique_ptr<TestClient> startBundleClient(const std::string& name,
                                                const std::string& bundleId,
                                                TestClient::Options options = {}) {
    const auto program =
        testing::installTestClientBundle(dir_.path() + "/Elsewhere", name, bundleId);
    return std::make_unique<TestClient>(*server_, program, options);
  }

  void activate(std::uint32_t window) {
    probe_->activate(window);
    ASSERT_TRUE(probe_->waitForActive(window)) << "the window manager did not activate it";
  }

  TemporaryDirectory dir_;
  std::string home_;
  std::optional<X11Server> server_;
  std::optional<DisplayProbe> probe_;
};

TEST_F(DisplayConversation, FrontmostAtStartAndOneEventPerSwitchBetweenApplications) {
  auto alpha = startBundleClient("Alpha", ownBundleId("alpha"));
  // A bare executable with two windows and no _NET_WM_PID: its owner comes from X-Resource,
  // its name from WM_CLASS.
  TestClient::Options bareOptions;
  bareOptions.className = "Bare";
  bareOptions.windows = 2;
  bareOptions.setPid = false;
  TestClient bare(*server_, X11Server::testClientPath(), bareOptions);
  const Front alphaFront{ownBundleId("alpha"), "Alpha", alpha->pid()};
  const Front bareFront{std::nullopt, "Bare", bare.pid()};
  activate(bare.windows()[0]);

  auto adapter = startAdapter();
  auto lines = adapter->readLines(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(frontOfLine(lines[1]), bareFront) << lines[1];

  activate(alpha->windows()[0]);
  lines = adapter->readLines(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(frontOfLine(lines[0]), alphaFront) << lines[0];
  adapter->write(commandLine("bundle", "frontmost"));
  lines = adapter->readLines(1);
  ASSERT_EQ(lines.size(), 1u);
  auto value = valueOf(lines[0], "bundle");
  ASSERT_TRUE(value) << lines[0];
  EXPECT_EQ(frontOf(*value), alphaFront);

  activate(bare.windows()[0]);
  lines = adapter->readLines(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(frontOfLine(lines[0]), bareFront) << lines[0];
  adapter->write(commandLine("bare", "frontmost"));
  lines = adapter->readLines(1);
  ASSERT_EQ(lines.size(), 1u);
  value = valueOf(lines[0], "bare");
  ASSERT_TRUE(value) << lines[0];
  EXPECT_EQ(frontOf(*value), bareFront);
  EXPECT_TRUE((*value)["bundleId"]->isNull()) << "a bare executable has no bundle identifier";

  // No activation: the other window of the same application, None, and back again.
  activate(bare.windows()[1]);
  probe_->setActiveNone();
  ASSERT_TRUE(probe_->waitFor([&] { return probe_->activeWindow() == 0; }));
  activate(bare.windows()[0]);
  // The next line is the event of the next switch to another application.
  activate(alpha->windows()[0]);
  lines = adapter->readLines(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(frontOfLine(lines[0]), alphaFront) << lines[0];

  adapter->closeStdin();
  const auto exit = adapter->waitForExit();
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(exit.out, "") << "no further event";
  EXPECT_EQ(exit.err, "");
}

TEST_F(DisplayConversation, FrontmostOfAWindowWithoutClassIsNamedAfterItsProcess) {
  TestClient::Options options;
  options.setClass = false;
  options.setPid = false;
  TestClient nameless(*server_, X11Server::testClientPath(), options);
  activate(nameless.windows()[0]);
  auto adapter = startAdapter();
  adapter->write(commandLine("f", "frontmost"));
  adapter->closeStdin();
  const auto exit = adapter->waitForExit();
  EXPECT_EQ(exit.status, 0);
  const auto lines = testing::splitLines(exit.out);
  ASSERT_EQ(lines.size(), 3u) << exit.out;
  // The kernel keeps the first 15 bytes of the program's name.
  const Front expected{std::nullopt, "x11-test-client", nameless.pid()};
  // The start-up event and the answer, each as soon as the name is known: in either order.
  const bool eventFirst = frontOfLine(lines[1]).has_value();
  EXPECT_EQ(frontOfLine(lines[eventFirst ? 1 : 2]), expected) << exit.out;
  const auto value = valueOf(lines[eventFirst ? 2 : 1], "f");
  ASSERT_TRUE(value) << exit.out;
  EXPECT_EQ(frontOf(*value), expected);
}

TEST_F(DisplayConversation, HideIconifiesTheWindowsOrReportsWhatWouldNotHide) {
  auto plain = startBundleClient("Plain", ownBundleId("plain"));
  TestClient::Options stubbornOptions;
  stubbornOptions.keepShown = true;
  auto stubborn = startBundleClient("Stubborn", ownBundleId("stubborn"), stubbornOptions);
  auto leaving = startBundleClient("Leaving", ownBundleId("leaving"), stubbornOptions);
  auto adapter = startAdapter();
  ASSERT_EQ(adapter->readLines(1).size(), 1u) << "the ready line";

  // Lines other than the expected answer (activation events as windows go) are passed over.
  auto answer = [&](const std::string& id) -> std::optional<JSONValue> {
    for (;;) {
      const auto lines = adapter->readLines(1);
      if (lines.empty()) return std::nullopt;
      if (frontOfLine(lines[0])) continue;
      return valueOf(lines[0], id);
    }
  };

  adapter->write(hide("plain", ownBundleId("plain")));
  EXPECT_EQ(answer("plain"), hideOutcome(true, true));
  // The window manager may mark the window hidden a moment before it sets WM_STATE.
  EXPECT_TRUE(probe_->waitFor([&] { return probe_->isIconic(plain->windows()[0]); }));

  adapter->write(hide("stubborn", ownBundleId("stubborn")));
  EXPECT_EQ(answer("stubborn"), hideOutcome(false, true));
  EXPECT_FALSE(probe_->isIconic(stubborn->windows()[0]));

  // It exits during the wait: hidden, as there is nothing left to show.
  adapter->write(hide("leaving", ownBundleId("leaving")));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  leaving->exit();
  EXPECT_EQ(answer("leaving"), hideOutcome(true, true));

  adapter->write(hide("nobody", ownBundleId("nobody")));
  EXPECT_EQ(answer("nobody"), hideOutcome(false, false));

  // The running bundles are listed although no scan root holds them.
  adapter->write(commandLine("apps", "listApps"));
  const auto apps = answer("apps");
  ASSERT_TRUE(apps);
  std::vector<std::string> paths;
  for (const auto& app : *(*apps)["apps"]->arrayValue()) {
    const std::string path(app["path"]->stringValue().value_or(""));
    if (path.starts_with(dir_.path())) paths.push_back(path);
  }
  const auto elsewhere = dir_.path() + "/Elsewhere/";
  EXPECT_THAT(paths,
              ::testing::UnorderedElementsAre(elsewhere + "Plain.app", elsewhere + "Stubborn.app"));
}

TEST_F(DisplayConversation, HideWithoutAWindowManagerSaysTheWindowStayedAndAnImpostorIsNotHidden) {
  auto genuine = startBundleClient("Genuine", ownBundleId("genuine"));
  // Another client writes the genuine application's pid into its window's _NET_WM_PID.
  TestClient::Options impostorOptions;
  impostorOptions.className = "Impostor";
  impostorOptions.claimedPid = static_cast<std::uint32_t>(genuine->pid());
  TestClient impostor(*server_, X11Server::testClientPath(), impostorOptions);
  activate(impostor.windows()[0]);
  auto adapter = startAdapter();
  auto lines = adapter->readLines(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(frontOfLine(lines[1]), (Front{std::nullopt, "Impostor", impostor.pid()})) << lines[1];

  adapter->write(hide("with", ownBundleId("genuine")));
  lines = adapter->readLines(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(valueOf(lines[0], "with"), hideOutcome(true, true)) << lines[0];
  EXPECT_TRUE(probe_->waitFor([&] { return probe_->isIconic(genuine->windows()[0]); }));
  EXPECT_TRUE(probe_->isViewable(impostor.windows()[0]));

  // The window manager ends and puts the iconified window back on the screen: nothing can
  // hide it now, and the answer says so.
  server_->stopWindowManager();
  ASSERT_TRUE(probe_->waitFor([&] { return probe_->isViewable(genuine->windows()[0]); }));
  adapter->write(hide("without", ownBundleId("genuine")));
  lines = adapter->readLines(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(valueOf(lines[0], "without"), hideOutcome(false, true)) << lines[0];
  EXPECT_TRUE(probe_->isViewable(genuine->windows()[0]));

  adapter->closeStdin();
  const auto exit = adapter->waitForExit();
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(exit.err, "");
}

TEST_F(DisplayConversation, AWindowWhoseProcessFilesHangHoldsNothingElse) {
  // Opening /proc/<pid>/root/.flatpak-info of this client waits for as long as it lives.
  TestClient::Options stalledOptions;
  stalledOptions.className = "Stalled";
  stalledOptions.stalledRoot = true;
  std::unique_ptr<TestClient> stalled;
  try {
    stalled = std::make_unique<TestClient>(*server_, X11Server::testClientPath(), stalledOptions);
  } catch (const std::runtime_error& error) {
    if (std::string(error.what()).find("no stalled root") == std::string::npos) throw;
    GTEST_SKIP() << error.what();
  }
  auto alpha = startBundleClient("Alpha", ownBundleId("alpha"));
  TestClient::Options bareOptions;
  bareOptions.className = "Bare";
  TestClient bare(*server_, X11Server::testClientPath(), bareOptions);
  activate(stalled->windows()[0]);
  const Front stalledFront{std::nullopt, "Stalled", stalled->pid()};

  auto adapter = startAdapter();
  auto lines = adapter->readLines(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(frontOfLine(lines[1]), stalledFront)
      << "named from what is known a second on: " << lines[1];
  // Generous next to the milliseconds it takes, yet far below the forever of a held thread.
  adapter->write(commandLine("f", "frontmost") + commandLine("p", "ping"));
  lines = adapter->readLines(2, std::chrono::seconds(2));
  ASSERT_EQ(lines.size(), 2u) << "frontmost and ping answered while the naming hangs";
  std::map<std::string, JSONValue> answers;
  for (const auto& line : lines) {
    for (const char* id : {"f", "p"}) {
      if (auto value = valueOf(line, id)) answers[id] = *value;
    }
  }
  ASSERT_EQ(answers.size(), 2u) << lines[0] << "\n" << lines[1];
  EXPECT_EQ(frontOf(answers["f"]), stalledFront);

  // Activations of other applications go on; the stalled one is reported unnamed again.
  activate(alpha->windows()[0]);
  lines = adapter->readLines(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(frontOfLine(lines[0]), (Front{ownBundleId("alpha"), "Alpha", alpha->pid()}));
  activate(bare.windows()[0]);
  lines = adapter->readLines(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(frontOfLine(lines[0]), (Front{std::nullopt, "Bare", bare.pid()}));
  activate(stalled->windows()[0]);
  lines = adapter->readLines(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(frontOfLine(lines[0]), stalledFront);
  adapter->write(hide("h", ownBundleId("alpha")));
  lines = adapter->readLines(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(valueOf(lines[0], "h"), hideOutcome(true, true)) << lines[0];

  // The exit after end of input comes at once, well within its five seconds.
  const auto closed = std::chrono::steady_clock::now();
  adapter->closeStdin();
  const auto exit = adapter->waitForExit(std::chrono::seconds(20));
  EXPECT_EQ(exit.status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(6));
}

TEST_F(DisplayConversation, ADisplayThatGoesAwayGivesOneDiagnosticAndTheAdapterCarriesOn) {
  auto alpha = startBundleClient("Alpha", ownBundleId("alpha"));
  activate(alpha->windows()[0]);
  auto adapter = startAdapter();
  ASSERT_EQ(adapter->readLines(2).size(), 2u) << "the ready line and the frontmost event";

  probe_.reset();
  server_->kill();
  alpha.reset();
  adapter->write(commandLine("f", "frontmost") + hide("h", ownBundleId("alpha")) +
                 commandLine("p", "ping"));
  const auto lines = adapter->readLines(3);
  ASSERT_EQ(lines.size(), 3u);
  std::map<std::string, JSONValue> answers;
  for (const auto& line : lines) {
    for (const char* id : {"f", "h", "p"}) {
      if (auto value = valueOf(line, id)) answers.emplace(id, *value);
    }
  }
  EXPECT_TRUE(answers["f"].isNull()) << "no frontmost application without a display";
  EXPECT_EQ(answers["h"], hideOutcome(false, false));
  EXPECT_EQ(answers["p"], JSONValue(JSONValue::Object{{"pong", true}}));

  adapter->write(commandLine("f2", "frontmost"));
  adapter->closeStdin();
  const auto exit = adapter->waitForExit();
  EXPECT_EQ(exit.status, 0);
  EXPECT_THAT(exit.out, HasSubstr(R"("id":"f2")"));
  // Other tests' processes may add lines of their own (a bundle path that is not UTF-8).
  std::vector<std::string> displayLines;
  for (const auto& line : testing::splitLines(exit.err)) {
    if (line.find("X display") != std::string::npos) displayLines.push_back(line);
  }
  EXPECT_EQ(displayLines,
            std::vector<std::string>{"[mac-adapter] lost the connection to the X display; going "
                                     "on without a display"})
      << "exactly one diagnostic";
}

TEST(DisplayConversationWithoutServer, AnUnreachableDisplayGivesOneDiagnosticAndNoFrontmost) {
  TemporaryDirectory dir;
  struct Case {
    const char* display;
    const char* err;
  };
  const Case cases[] = {
      {"", ""},
      {"/nonexistent/socket:0",
       "[mac-adapter] could not use the X display /nonexistent/socket:0 (no connection); going "
       "on without a display\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    ChildProcess::Options options;
    options.environment = {std::string("DISPLAY=") + c.display, "HOME=" + dir.path()};
    ChildProcess adapter({adapterBinary}, options);
    adapter.write(commandLine("f", "frontmost"));
    adapter.closeStdin();
    const auto exit = adapter.waitForExit();
    EXPECT_EQ(exit.status, 0);
    const auto lines = testing::splitLines(exit.out);
    ASSERT_EQ(lines.size(), 2u) << "the ready line and the answer, no event: " << exit.out;
    EXPECT_EQ(lines[1], R"({"id":"f","ok":true,"type":"result","value":null})");
    EXPECT_EQ(exit.err, c.err);
  }
}

}  // namespace
}  // namespace adapter
