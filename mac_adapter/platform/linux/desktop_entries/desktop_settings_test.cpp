// Tests of the settings panes: which program each desktop gets, and a real start, detached.
#include "mac_adapter/platform/linux/desktop_entries/desktop_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "mac_adapter/platform/linux/desktop_entries/desktop_files_testing.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

using testing::ScopedVariable;
using testing::TemporaryDirectory;
using testing::writeExecutable;

using Commands = std::vector<std::vector<std::string>>;

TEST(DesktopSettingsTest, EachDesktopsOwnProgramForThePane) {
  struct Case {
    std::string desktop;
    Commands loginItems;
    Commands notifications;
  };
  const std::vector<Case> cases = {
      {"KDE",
       {{"systemsettings", "kcm_autostart"}, {"systemsettings5", "kcm_autostart"}},
       {{"systemsettings", "kcm_notifications"}, {"systemsettings5", "kcm_notifications"}}},
      {"XFCE", {{"xfce4-session-settings"}}, {{"xfce4-notifyd-config"}}},
      {"ubuntu:GNOME", {{"gnome-session-properties"}}, {{"gnome-control-center", "notifications"}}},
      {"X-Cinnamon", {{"cinnamon-settings", "startup"}}, {{"cinnamon-settings", "notifications"}}},
      {"Unknown:xfce", {{"xfce4-session-settings"}}, {{"xfce4-notifyd-config"}}},
      {"", {}, {}},
      {"i3", {}, {}},
  };
  for (const auto& [desktop, loginItems, notifications] : cases) {
    EXPECT_EQ(settingsPaneCommands(desktop, SettingsPane::loginItems), loginItems) << desktop;
    EXPECT_EQ(settingsPaneCommands(desktop, SettingsPane::notifications), notifications) << desktop;
  }
}

bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

TEST(DesktopSettingsTest, StartsTheProgramDetachedAndReapsIt) {
  TemporaryDirectory temp;
  const std::string marker = temp.path() + "/started";
  // The program tells its arguments, where its output goes and whether it leads a session.
  writeExecutable(temp.path() + "/xfce4-notifyd-config",
                  "out=$(readlink /proc/$$/fd/1); { echo \"$#:$1\"; echo \"$out\"; "
                  "awk '{print ($6 == $1) ? \"own session\" : \"shared session\"}' /proc/$$/stat; "
                  "} > " +
                      marker + ".part && mv " + marker + ".part " + marker);
  ScopedVariable path("PATH", temp.path() + ":/usr/bin:/bin");
  ScopedVariable desktop("XDG_CURRENT_DESKTOP", "XFCE");

  const auto pid = startDetached({"xfce4-notifyd-config", "--an argument"});
  ASSERT_TRUE(pid);
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(marker); }));
  EXPECT_EQ(testing::readFile(marker), "1:--an argument\n/dev/null\nown session\n");
  // Reaped once it ended: no zombie stays behind.
  EXPECT_TRUE(
      eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(*pid)); }));

  std::filesystem::remove(marker);
  EXPECT_TRUE(openSettingsPane(SettingsPane::notifications));
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(marker); }));
  // The desktop has the pane, but its program is not installed.
  EXPECT_FALSE(openSettingsPane(SettingsPane::loginItems));
  {
    ScopedVariable none("XDG_CURRENT_DESKTOP", std::nullopt);
    EXPECT_FALSE(openSettingsPane(SettingsPane::notifications));
  }
  EXPECT_FALSE(startDetached({}));
}

}  // namespace
}  // namespace adapter
