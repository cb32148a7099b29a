// Tests of SwayIpc against sway headless: its tree, the scratchpad, and whose sway it speaks to.
#include "mac_adapter/platform/linux/display/wayland/sway_ipc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "mac_adapter/platform/linux/display/wayland/sway_server_testing.h"

namespace adapter {
namespace {

using testing::SwayServer;

TEST(SwayIpc, MovesAWindowToTheScratchpadOfItsOwnUsersSwayOnly) {
  std::optional<SwayServer> sway;
  SKIP_UNLESS_SWAY_STARTS(sway);
  auto foot = sway->startClient({"/usr/bin/foot"});
  const auto view = sway->waitForView([&](const auto& each) { return each.pid == foot->pid(); });
  ASSERT_TRUE(view) << "foot mapped no window";
  const SwayIpc ipc(sway->ipcSocket());
  if (::geteuid() == 0) {
    // This sway runs as nobody: a root process does not speak to another user's compositor.
    EXPECT_FALSE(ipc.views());
    EXPECT_FALSE(ipc.moveToScratchpad(view->conId));
    EXPECT_TRUE(sway->waitForView(
        [&](const auto& each) { return each.conId == view->conId && each.visible; }));
    return;
  }
  const auto views = ipc.views();
  ASSERT_TRUE(views);
  const auto listed = std::find_if(views->begin(), views->end(),
                                   [&](const auto& each) { return each.conId == view->conId; });
  ASSERT_NE(listed, views->end());
  EXPECT_EQ(listed->appId, "foot");
  EXPECT_TRUE(listed->visible);
  EXPECT_TRUE(ipc.moveToScratchpad(view->conId));
  EXPECT_TRUE(sway->waitForView([&](const auto& each) {
    return each.conId == view->conId && !each.visible && each.inScratchpad;
  }));
  EXPECT_FALSE(ipc.moveToScratchpad(1 << 30)) << "no such window";
}

TEST(SwayIpc, NoSocketAnswersNothing) {
  const SwayIpc ipc("/nonexistent/sway-ipc.sock");
  EXPECT_FALSE(ipc.views());
  EXPECT_FALSE(ipc.moveToScratchpad(1));
}

}  // namespace
}  // namespace adapter
