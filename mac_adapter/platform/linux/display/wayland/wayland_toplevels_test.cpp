// Tests of WaylandToplevels against sway headless with native and Xwayland clients.
#include "mac_adapter/platform/linux/display/wayland/wayland_toplevels.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/platform/linux/display/wayland/sway_server_testing.h"
#include "mac_adapter/platform/linux/display/x11_server_testing.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

using testing::ChildProcess;
using testing::SwayServer;

// Exercises the toplevel list against a real sway process, then against sockets where no usable
// compositor answers. The fixture's tests start clients, wait until sway itself reports their
// windows, and only then connect, so the first read already has windows to find. After that,
// changes reach the list only while the fixture's io_context runs, which is why expectations on
// later states go through runUntil. Diagnostics are gathered in a vector so that a test can check
// their exact text and number. The last test needs no sway and makes its own contexts.
class WaylandToplevelsTest : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_UNLESS_SWAY_STARTS(sway_); }

  std::shared_ptr<WaylandToplevels> connect() {
    // Copies each line into a string, since a string_view need not outlive the call. The callback
    // holds `this`, so the list must not outlive the fixture; the tests keep it in a local
    // variable.
    return WaylandToplevels::connect(context_, sway_->socketPath(), [this](std::string_view line) {
      diagnostics_.emplace_back(line);
    });
  }

  /// Runs the loop until `condition` holds; false after ten seconds.
  template <typename Condition>
  bool runUntil(Condition condition) {
    // The condition is checked before the deadline and before the loop runs, so one that already
    // holds succeeds without reading any events.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      context_.run_for(std::chrono::milliseconds(20));
      // An io_context that ran out of work stays stopped, and later runs would return at once;
      // restarting also leaves it ready for whatever the test runs next.
      context_.restart();
    }
    return true;
  }

  // Gives a copy of the first match, which stays usable after the window has left the list. A
  // toplevel without an app id matches no string.
  static std::optional<WaylandToplevel> withAppId(const WaylandToplevels& list,
                                                  const std::string& appId) {
    for (const auto& toplevel : list.toplevels()) {
      if (toplevel.appId == appId) return toplevel;
    }
    return std::nullopt;
  }

  std::optional<SwayServer> sway_;
  asio::io_context context_;
  std::vector<std::string> diagnostics_;
};

TEST_F(WaylandToplevelsTest, NativeAndXwaylandWindowsWithTheirAppIdsAndTheActivatedOne) {
  auto foot = sway_->startClient({"/usr/bin/foot"});
  auto x11 = sway_->startClient(
      {testing::X11Server::testClientPath(), "--class", "Xtest", "--title", "Xtest"});
  ASSERT_TRUE(sway_->waitForView([](const auto& view) { return view.appId == "foot"; }));
  ASSERT_TRUE(sway_->waitForView([](const auto& view) { return view.windowClass == "Xtest"; }));

  auto list = connect();
  ASSERT_TRUE(list) << (diagnostics_.empty() ? "" : diagnostics_.front());
  // Each window's first batch of events has been read by the time connect returns.
  const auto footToplevel = withAppId(*list, "foot");
  ASSERT_TRUE(footToplevel);
  ASSERT_TRUE(withAppId(*list, "Xtest")) << "an Xwayland window is named by its class";
  ASSERT_TRUE(list->activeToplevel());

  int changes = 0;
  list->onChange([&] { ++changes; });
  // Coming back to foot forces a real change of focus whichever window was active at the start:
  // with foot active first, the second and third rounds still switch.
  for (const char* appId : {"foot", "Xtest", "foot"}) {
    SCOPED_TRACE(appId);
    // The native window is found by app_id and the Xwayland one by class, so the second criterion
    // is tried only when the first fails.
    ASSERT_TRUE(sway_->focus(std::string("[app_id=\"") + appId + "\"]") ||
                sway_->focus(std::string("[class=\"") + appId + "\"]"));
    EXPECT_TRUE(runUntil([&] {
      const auto active = list->activeToplevel();
      return active && active->appId == appId;
    }));
    // Exactly one means the window that lost the focus had its flag cleared too.
    EXPECT_EQ(std::count_if(list->toplevels().begin(), list->toplevels().end(),
                            [](const auto& toplevel) { return toplevel.activated; }),
              1);
  }
  EXPECT_GT(changes, 0);

  // A window that closes leaves the list; the others keep their numbers.
  const auto xtestId = withAppId(*list, "Xtest")->id;
  foot.reset();
  EXPECT_TRUE(runUntil([&] { return !withAppId(*list, "foot"); }));
  ASSERT_TRUE(withAppId(*list, "Xtest"));
  EXPECT_EQ(withAppId(*list, "Xtest")->id, xtestId);
  EXPECT_EQ(withAppId(*list, "Xtest")->id == footToplevel->id, false);
  EXPECT_TRUE(diagnostics_.empty());
}

TEST_F(WaylandToplevelsTest, ACompositorThatGoesAwayGivesOneDiagnosticAndAnEmptyList) {
  auto foot = sway_->startClient({"/usr/bin/foot"});
  ASSERT_TRUE(sway_->waitForView([](const auto& view) { return view.appId == "foot"; }));
  auto list = connect();
  ASSERT_TRUE(list);
  ASSERT_FALSE(list->toplevels().empty());
  // Taken before the kill, because front() on the emptied list would be undefined.
  const auto id = list->toplevels().front().id;
  sway_->kill();
  EXPECT_TRUE(runUntil([&] { return list->lost(); }));
  EXPECT_TRUE(list->toplevels().empty());
  EXPECT_FALSE(list->activeToplevel());
  EXPECT_FALSE(list->minimize(id));
  // Runs the loop a little longer so that a repeated diagnostic would show up in the comparison
  // below.
  context_.run_for(std::chrono::milliseconds(100));
  EXPECT_EQ(diagnostics_,
            std::vector<std::string>{"lost the connection to the Wayland compositor; going on "
                                     "without its window list"});
}

TEST(WaylandToplevelsWithoutCompositor, NoSocketOrASilentOneGivesOneDiagnosticAndNoList) {
  // A socket that takes connections and never answers: the wait for its first answers ends.
  testing::TemporaryDirectory dir;
  const std::string silent = dir.path() + "/wayland-silent";
  const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", silent.c_str());
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // The kernel completes connections to a listening socket without accept being called, so
  // connecting succeeds and only the answer is missing.
  ASSERT_EQ(::listen(listening, 4), 0);
  struct Case {
    std::string path;
    std::string why;
  };
  const Case cases[] = {
      {"/nonexistent/wayland-0", "no connection"},
      {silent, "it did not answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    asio::io_context context;
    std::vector<std::string> diagnostics;
    const auto start = std::chrono::steady_clock::now();
    auto list = WaylandToplevels::connect(
        context, c.path, [&](std::string_view line) { diagnostics.emplace_back(line); });
    EXPECT_FALSE(list);
    // Allows 2 s of waiting plus 3 s of slack for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              WaylandToplevels::connectBound + std::chrono::seconds(3));
    // The context is never run here, so the diagnostic has to arrive before connect returns.
    EXPECT_EQ(diagnostics,
              std::vector<std::string>{"could not use the Wayland compositor " + c.path + " (" +
                                       c.why + "); going on without its window list"});
  }
  ::close(listening);
}

}  // namespace
}  // namespace adapter
