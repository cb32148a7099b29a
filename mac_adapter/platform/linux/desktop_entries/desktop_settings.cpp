// Desktop settings panes: the desktop's own settings program for a pane, started detached.
#include "mac_adapter/platform/linux/desktop_entries/desktop_settings.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "mac_adapter/platform.h"

extern char** environ;

namespace adapter {
namespace {

using Commands = std::vector<std::vector<std::string>>;

struct DesktopPanes {
  std::string_view desktop;
  Commands loginItems;
  Commands notifications;
};

// Each desktop's own programs. GNOME's Settings has no autostart pane; the session's
// "Startup Applications" program is what it has, where it is installed.
const std::vector<DesktopPanes>& desktopPanes() {
  static const std::vector<DesktopPanes> panes = {
      {"KDE",
       {{"systemsettings", "kcm_autostart"}, {"systemsettings5", "kcm_autostart"}},
       {{"systemsettings", "kcm_notifications"}, {"systemsettings5", "kcm_notifications"}}},
      {"XFCE", {{"xfce4-session-settings"}}, {{"xfce4-notifyd-config"}}},
      {"GNOME", {{"gnome-session-properties"}}, {{"gnome-control-center", "notifications"}}},
      {"X-Cinnamon", {{"cinnamon-settings", "startup"}}, {{"cinnamon-settings", "notifications"}}},
      {"MATE", {{"mate-session-properties"}}, {{"mate-notification-properties"}}},
      {"LXQt", {{"lxqt-config-session"}}, {{"lxqt-config-notificationd"}}},
  };
  return panes;
}

bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::vector<std::vector<std::string>> settingsPaneCommands(std::string_view currentDesktop,
                                                           SettingsPane pane) {
  Commands commands;
  while (!currentDesktop.empty()) {
    const auto colon = currentDesktop.find(':');
    const std::string_view name = currentDesktop.substr(0, colon);
    for (const auto& panes : desktopPanes()) {
      if (!equalIgnoringASCIICase(name, panes.desktop)) continue;
      const Commands& more =
          pane == SettingsPane::loginItems ? panes.loginItems : panes.notifications;
      for (const auto& command : more) {
        if (std::find(commands.begin(), commands.end(), command) == commands.end()) {
          commands.push_back(command);
        }
      }
    }
    if (colon == std::string_view::npos) break;
    currentDesktop.remove_prefix(colon + 1);
  }
  return commands;
}

std::optional<pid_t> startDetached(const std::vector<std::string>& command) {
  if (command.empty()) return std::nullopt;
  std::vector<char*> argv;
  for (const auto& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // The standard streams are the parent's protocol pipes: the program gets none of them.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // A session of its own: the parent's signals to the adapter's group do not reach it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);

  pid_t pid = -1;
  const int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return std::nullopt;
  std::thread([pid] {
    nameCurrentThread("settings-reaper");
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

bool openSettingsPane(SettingsPane pane) {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  for (const auto& command : settingsPaneCommands(desktop != nullptr ? desktop : "", pane)) {
    if (startDetached(command)) return true;
  }
  return false;
}

}  // namespace adapter
