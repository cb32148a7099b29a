// Tests of the settings panes: which program each desktop gets, and a real start, detached.
#include "mac_adapter/platform/linux/desktop_entries/desktop_settings.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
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

TEST(DesktopSettingsTest, TheProgramStartsWithDefaultSignalsAndNeverFromTheWorkingDirectory) {
  TemporaryDirectory temp;
  const std::string bin = temp.path() + "/bin";
  std::filesystem::create_directories(bin);
  const std::string marker = temp.path() + "/signals";
  // The kernel's own view of the program's blocked and ignored signals, read by the program
  // the shell becomes (the shell itself blocks signals now and then while it forks).
  writeExecutable(bin + "/xfce4-notifyd-config",
                  "exec grep -E '^Sig(Blk|Ign)' /proc/self/status > " + marker);
  ScopedVariable desktop("XDG_CURRENT_DESKTOP", "XFCE");

  // The adapter ignores SIGPIPE, and a pool thread may have signals blocked.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previousPipe {};
  sigaction(SIGPIPE, &ignore, &previousPipe);
  sigset_t blocked, previousMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);
  {
    ScopedVariable path("PATH", bin + ":/usr/bin:/bin");
    EXPECT_TRUE(openSettingsPane(SettingsPane::notifications));
    ASSERT_TRUE(eventually([&] {
      return std::filesystem::exists(marker) &&
             std::ranges::count(testing::readFile(marker), '\n') == 2;
    }));
  }
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  sigaction(SIGPIPE, &previousPipe, nullptr);
  // Signals 1 to 31 only: glibc's spawn leaves its two internal real-time signals ignored.
  std::istringstream masks(testing::readFile(marker));
  for (const std::string name : {"SigBlk:", "SigIgn:"}) {
    std::string label, hex;
    masks >> label >> hex;
    EXPECT_EQ(label, name);
    EXPECT_EQ(std::stoull(hex, nullptr, 16) & 0x7fffffffULL, 0U) << name << " " << hex;
  }

  // A relative or empty folder of $PATH names the working directory: never searched there.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(bin);
  for (const std::string path : {"/usr/bin:/bin:", ":/usr/bin:/bin", ".:/usr/bin", "../bin"}) {
    ScopedVariable variable("PATH", path);
    EXPECT_FALSE(openSettingsPane(SettingsPane::loginItems)) << path;
    EXPECT_FALSE(startDetached({"xfce4-notifyd-config"})) << path;
  }
  std::filesystem::current_path(previous);
}

TEST(DesktopSettingsTest, CallsWhileTheProgramStartsShareOneLaunch) {
  TemporaryDirectory temp;
  const std::string launches = temp.path() + "/launches";
  const std::string release = temp.path() + "/release";
  // Each launch leaves a line, then the program runs until the test lets it end.
  writeExecutable(temp.path() + "/xfce4-session-settings",
                  "echo started >> " + launches + "; i=0; while [ ! -e " + release +
                      " ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done; echo ended >> " +
                      launches);
  ScopedVariable path("PATH", temp.path() + ":/usr/bin:/bin");
  ScopedVariable desktop("XDG_CURRENT_DESKTOP", "XFCE");

  std::atomic<int> opened = 0;
  std::vector<std::thread> callers;
  for (int i = 0; i < 16; ++i) {
    callers.emplace_back([&] { opened += openSettingsPane(SettingsPane::loginItems) ? 1 : 0; });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(opened, 16);
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(launches); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(testing::readFile(launches), "started\n");

  // Once that program has ended and its start is two seconds past, a call starts it again (the
  // test asks until the second start shows).
  testing::writeFile(release, "");
  ASSERT_TRUE(eventually([&] { return testing::readFile(launches) == "started\nended\n"; }));
  std::filesystem::remove(release);
  EXPECT_TRUE(eventually([&] {
    EXPECT_TRUE(openSettingsPane(SettingsPane::loginItems));
    return testing::readFile(launches) == "started\nended\nstarted\n";
  }));
  testing::writeFile(release, "");
  EXPECT_TRUE(eventually([&] { return testing::readFile(launches).ends_with("ended\n"); }));
}

/// How many threads of this process have a name with "reaper" in it.
int reaperThreads() {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.find("reaper") != std::string::npos) ++count;
  }
  return count;
}

TEST(DesktopSettingsTest, ARunningOrJustStartedProgramIsNotStartedAgainAndOneThreadReapsAll) {
  TemporaryDirectory temp;
  const std::string launches = temp.path() + "/launches";
  const std::string release = temp.path() + "/release";
  // Runs until released: a settings program that never exits.
  writeExecutable(temp.path() + "/xfce4-session-settings",
                  "echo session >> " + launches + "; i=0; while [ ! -e " + release +
                      " ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done");
  // Hands its work to a process of its own and exits at once.
  writeExecutable(temp.path() + "/xfce4-notifyd-config",
                  "echo notifyd >> " + launches + "; sleep 3 > /dev/null 2>&1 &");
  ScopedVariable path("PATH", temp.path() + ":/usr/bin:/bin");
  ScopedVariable desktop("XDG_CURRENT_DESKTOP", "XFCE");
  const auto lines = [&](const std::string& name) {
    std::istringstream all(testing::readFile(launches));
    int count = 0;
    for (std::string line; std::getline(all, line);) count += line == name ? 1 : 0;
    return count;
  };

  EXPECT_TRUE(openSettingsPane(SettingsPane::loginItems));
  EXPECT_TRUE(openSettingsPane(SettingsPane::notifications));
  ASSERT_TRUE(eventually([&] { return lines("session") == 1 && lines("notifyd") == 1; }));
  // The notifications program has ended (reaped); its start is still recent.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(openSettingsPane(SettingsPane::notifications));
  // Past the start-up time, the running program is still not started again.
  std::this_thread::sleep_for(settingsProgramStartup + std::chrono::milliseconds(200));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(openSettingsPane(SettingsPane::loginItems));
  const auto sleeper = startDetached({"sleep", "2"});
  ASSERT_TRUE(sleeper);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(lines("session"), 1);
  EXPECT_EQ(lines("notifyd"), 1);
  EXPECT_EQ(reaperThreads(), 1) << "with two programs running";
  // Past its start-up time, the program that exited at once is started again.
  EXPECT_TRUE(openSettingsPane(SettingsPane::notifications));
  EXPECT_TRUE(eventually([&] { return lines("notifyd") == 2; }));

  testing::writeFile(release, "");
  EXPECT_TRUE(
      eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(*sleeper)); }));
}

}  // namespace
}  // namespace adapter
