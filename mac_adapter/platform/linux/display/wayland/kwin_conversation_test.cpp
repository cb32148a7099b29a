// A whole conversation with the built adapter on KWin's virtual backend with two native clients
// (mousepad and galculator on GTK's Wayland backend): the start-up event, an activation,
// `frontmost` and `hide`, each process as KWin names it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "adapter_core/json_value.h"
#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/platform/linux/display/frontmost_lines_testing.h"
#include "mac_adapter/platform/linux/display/wayland/kwin_server_testing.h"
#include "mac_adapter/protocol_lines_testing.h"

namespace adapter {
namespace {

using testing::ChildProcess;
using testing::Front;
using testing::frontOf;
using testing::frontOfLine;
using testing::KWinServer;
using testing::valueOf;

TEST(KWinConversation, StartupEventActivationFrontmostAndHideWithKWinsPids) {
  for (const char* program : {"/usr/bin/mousepad", "/usr/bin/galculator"}) {
    if (::access(program, X_OK) != 0) GTEST_SKIP() << program << " is not installed";
  }
  std::optional<KWinServer> kwin;
  // The adapter gets the window list through a desktop entry that asks for it.
  if (auto reason = KWinServer::start(kwin, MAC_ADAPTER_BINARY)) {
    GTEST_SKIP() << "KWin did not start: " << *reason;
  }
  const std::string home = kwin->userDirectory("home");
  const std::vector<std::string> session = {"HOME=" + home,
                                            "XDG_CONFIG_HOME=" + home + "/.config",
                                            "XDG_CACHE_HOME=" + home + "/.cache",
                                            "XDG_DATA_HOME=" + home + "/.local/share",
                                            "XDG_DATA_DIRS=/usr/share",
                                            "LANG=C.UTF-8",
                                            "LC_ALL=",
                                            "NO_AT_BRIDGE=1",
                                            "GDK_BACKEND=wayland"};

  // What an adapter started now answers to `frontmost`, and whether it saw the window list.
  // (KWin offers its list to clients of its own user only, so the test asks the adapter.)
  auto frontNow = [&](bool* listed = nullptr) -> std::optional<Front> {
    ChildProcess once({MAC_ADAPTER_BINARY}, kwin->clientOptions(session));
    once.write(testing::commandLine("f", "frontmost"));
    once.closeStdin();
    const auto exit = once.waitForExit();
    if (listed != nullptr) *listed = exit.err.find("Wayland compositor") == std::string::npos;
    const auto lines = testing::splitLines(exit.out);
    if (lines.empty()) return std::nullopt;
    const auto value = valueOf(lines.back(), "f");
    return value ? frontOf(*value) : std::nullopt;
  };
  auto frontBecomes = [&](std::int64_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      const auto front = frontNow();
      if (front && front->pid == pid) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  bool listed = false;
  const auto listDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((frontNow(&listed), !listed) && std::chrono::steady_clock::now() < listDeadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(listed) << "KWin offered no window list";

  auto editor = kwin->startClient({"/usr/bin/mousepad"}, session);
  ASSERT_TRUE(frontBecomes(editor->pid()))
      << "mousepad mapped no window, or KWin did not activate it";
  auto calculator = kwin->startClient({"/usr/bin/galculator"}, session);
  ASSERT_TRUE(frontBecomes(calculator->pid()))
      << "galculator mapped no window, or KWin did not activate it";
  const Front editorFront{"org.xfce.mousepad", "Mousepad", editor->pid()};
  const Front calculatorFront{"galculator", "Galculator", calculator->pid()};

  ChildProcess adapter({MAC_ADAPTER_BINARY}, kwin->clientOptions(session));
  auto lines = adapter.readLines(2);
  ASSERT_EQ(lines.size(), 2u);
  // Written once, named: with KWin's pid and the entry.
  EXPECT_EQ(frontOfLine(lines[1]), calculatorFront) << lines[1];

  // Minimised, and KWin gives the front to mousepad: one activation, and frontmost agrees.
  adapter.write(testing::commandLine("h", "hide", R"(,"bundleId":"galculator")"));
  std::optional<JSONValue> hidden;
  std::optional<Front> activated;
  for (int i = 0; i < 4 && !(hidden && activated); ++i) {
    lines = adapter.readLines(1);
    if (lines.empty()) break;
    if (auto value = valueOf(lines[0], "h")) hidden = value;
    if (auto front = frontOfLine(lines[0])) activated = front;
  }
  // Hidden is KWin's `minimized` state of its window.
  EXPECT_EQ(hidden, JSONValue(JSONValue::Object{{"hidden", true}, {"running", true}}));
  EXPECT_EQ(activated, editorFront);
  adapter.write(testing::commandLine("f", "frontmost"));
  lines = adapter.readLines(1);
  ASSERT_EQ(lines.size(), 1u);
  const auto value = valueOf(lines[0], "f");
  ASSERT_TRUE(value) << lines[0];
  EXPECT_EQ(frontOf(*value), editorFront);

  adapter.closeStdin();
  const auto exit = adapter.waitForExit();
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(exit.out, "") << "no further event";
  EXPECT_EQ(exit.err, "");
}

TEST(KWinConversation, WithoutTheEntryThatAsksForTheListOneDiagnosticSaysWhatIsNotSeen) {
  std::optional<KWinServer> kwin;
  if (auto reason = KWinServer::start(kwin, std::nullopt)) {
    GTEST_SKIP() << "KWin did not start: " << *reason;
  }
  const auto options = kwin->clientOptions({"HOME=" + kwin->userDirectory("home")});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  ChildProcess::Exit exit;
  // KWin's socket is there before KWin answers on it.
  do {
    ChildProcess adapter({MAC_ADAPTER_BINARY}, options);
    adapter.write(testing::commandLine("f", "frontmost"));
    adapter.closeStdin();
    exit = adapter.waitForExit();
    if (exit.err.find("no connection") == std::string::npos &&
        exit.err.find("did not answer") == std::string::npos) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(exit.err, "[mac-adapter] could not use the Wayland compositor " + kwin->socketPath() +
                          " (it offers other programs no list of windows: native Wayland windows "
                          "are not seen, only those of X clients through Xwayland); going on "
                          "without its window list\n");
  const auto lines = testing::splitLines(exit.out);
  ASSERT_EQ(lines.size(), 2u) << exit.out;
  EXPECT_EQ(lines[1], R"({"id":"f","ok":true,"type":"result","value":null})");
}

}  // namespace
}  // namespace adapter
