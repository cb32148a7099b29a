// Desktop settings panes: the desktop's own settings program for a pane, started detached.
#include "mac_adapter/platform/linux/desktop_entries/desktop_settings.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "mac_adapter/platform/linux/desktop_entries/program_reaper.h"
#include "mac_adapter/platform/linux/program_search.h"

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

namespace {

/// startDetached for a program already found.
std::optional<pid_t> spawnDetached(const std::string& program,
                                   const std::vector<std::string>& command,
                                   std::function<void()> ended) {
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
  // A session of its own: the parent's signals to the adapter's group do not reach it. The
  // adapter ignores SIGPIPE; the program starts as any program does, with nothing ignored or
  // blocked.
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attributes, &all);

  pid_t pid = -1;
  const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return std::nullopt;
  ProgramReaper::reapWhenEnded(pid, std::move(ended));
  return pid;
}

}  // namespace

std::optional<pid_t> startDetached(const std::vector<std::string>& command,
                                   std::function<void()> ended) {
  if (command.empty()) return std::nullopt;
  const auto program = findProgramInSearchPath(command.front());
  if (!program) return std::nullopt;
  return spawnDetached(*program, command, std::move(ended));
}

bool openSettingsPane(SettingsPane pane) {
  struct Launch {
    std::string program;
    std::vector<std::string> command;
    std::chrono::steady_clock::time_point startedAt;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  // Each call runs on a pool thread of its own: without this, a parent that asks many times in
  // a row starts as many copies of the same program before the first has drawn a window. A
  // program that hands its window to another process and exits (or to a running copy of
  // itself) counts as starting for its first seconds all the same. Only launches that still
  // count are kept, one per program and arguments of the table above.
  static std::mutex launching;
  static std::vector<Launch> launches;
  std::lock_guard lock(launching);
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(launches, [now](const Launch& launch) {
    return launch.ended->load() && now - launch.startedAt >= settingsProgramStartup;
  });
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  for (const auto& command : settingsPaneCommands(desktop != nullptr ? desktop : "", pane)) {
    const auto program = findProgramInSearchPath(command.front());
    if (!program) continue;
    auto last = std::find_if(launches.begin(), launches.end(), [&](const Launch& launch) {
      return launch.program == *program && launch.command == command;
    });
    if (last != launches.end() &&
        (now - last->startedAt < settingsProgramStartup || !last->ended->load())) {
      return true;
    }
    auto ended = std::make_shared<std::atomic<bool>>(false);
    if (spawnDetached(*program, command, [ended] { ended->store(true); })) {
      Launch launch{*program, command, now, std::move(ended)};
      if (last != launches.end()) {
        *last = std::move(launch);
      } else {
        launches.push_back(std::move(launch));
      }
      return true;
    }
  }
  return false;
}

}  // namespace adapter
