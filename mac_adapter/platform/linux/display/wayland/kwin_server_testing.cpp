// KWinServer: KWin's virtual backend as an unprivileged user, until its socket is there.
#include "mac_adapter/platform/linux/display/wayland/kwin_server_testing.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace adapter::testing {

namespace {

// Runs KWin in a private directory for as long as a KWinServer lives. The constructor copies the
// program, prepares an environment, builds the service cache when a program is granted the window
// list, then launches KWin and polls for its socket. start() wraps that constructor and turns its
// exceptions into a reason. Clients get their environment from the same runtime directory and
// socket name, so they find this compositor.
constexpr const char* kwinProgram = "/usr/bin/kwin_wayland";
constexpr const char* sycocaProgram = "/usr/bin/kbuildsycoca5";
constexpr auto startTimeout = std::chrono::seconds(20);

}  // namespace

std::optional<std::string> KWinServer::start(std::optional<KWinServer>& kwin,
                                             const std::optional<std::string>& granted) {
  if (::access(kwinProgram, X_OK) != 0) return "kwin_wayland is not installed";
  if (granted && ::access(sycocaProgram, X_OK) != 0) return "kbuildsycoca5 is not installed";
  try {
    kwin.emplace(granted);
  } catch (const std::exception& error) {
    kwin.reset();
    return error.what();
  }
  return std::nullopt;
}

KWinServer::KWinServer(const std::optional<std::string>& granted) {
  // The program carries a file capability (to raise its own priority), which a container's
  // bounding set may forbid executing; a copy runs without it.
  const std::string program = dir_.path() + "/kwin_wayland";
  std::filesystem::copy_file(kwinProgram, program);
  ::chmod(program.c_str(), 0755);

  // HOME is the runtime directory, so the desktop entry written below lands in that user's default
  // data directory. KWin and kbuildsycoca5 share these options and therefore look in the same
  // place.
  auto options =
      dir_.childOptions({"XDG_RUNTIME_DIR=" + runtimeDir_, "HOME=" + runtimeDir_,
                         "XDG_CONFIG_HOME=" + runtimeDir_ + "/.config",
                         "WAYLAND_DISPLAY=", "DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=disabled:"});
  options.discardOutput = true;
  if (granted) {
    const std::string applications = runtimeDir_ + "/.local/share/applications";
    std::filesystem::create_directories(applications);
    // The temporary stream is closed at the end of this statement, so the entry is complete before
    // its owner changes and the cache is built.
    std::ofstream(applications + "/granted.desktop")
        << "[Desktop Entry]\nType=Application\nName=Granted\nNoDisplay=true\nExec="
        << programReachableByUser(*granted)
        << "\nX-KDE-Wayland-Interfaces=org_kde_plasma_window_management\n";
    // The walk also reaches the intermediate directories just created, such as .local and
    // .local/share.
    for (const auto& path : std::filesystem::recursive_directory_iterator(runtimeDir_)) {
      dir_.giveToUser(path.path());
    }
    // The cache has to be finished before KWin starts, since KWin finds the entry through it.
    ChildProcess sycoca({sycocaProgram}, options);
    sycoca.closeStdin();
    if (sycoca.waitForExit(std::chrono::seconds(60)).status != 0) {
      throw std::runtime_error("kbuildsycoca5 failed");
    }
  }
  kwin_.emplace(std::vector<std::string>{program, "--virtual", "--no-lockscreen",
                                         "--no-global-shortcuts", "--socket", socketName},
                options);
  const auto deadline = std::chrono::steady_clock::now() + startTimeout;
  while (::access(socketPath().c_str(), F_OK) != 0) {
    // A constructor that throws does not run its own destructor, so KWin is killed here first.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(kwin_->pid(), SIGKILL);
      throw std::runtime_error("no Wayland socket appeared");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

KWinServer::~KWinServer() {
  if (!kwin_) return;
  ::kill(kwin_->pid(), SIGKILL);
  // Reaped in the destructor's body, while dir_ still exists: members are destroyed after it.
  kwin_->waitForExit(std::chrono::seconds(10));
}

std::vector<std::string> KWinServer::environment() const {
  // An empty SWAYSOCK makes SwayIpc::fromEnvironment return null in a client.
  return {"XDG_RUNTIME_DIR=" + runtimeDir_, std::string("WAYLAND_DISPLAY=") + socketName,
          "DISPLAY=", "SWAYSOCK="};
}

ChildProcess::Options KWinServer::clientOptions(const std::vector<std::string>& extra) const {
  return dir_.childOptions(environment(), extra);
}

std::unique_ptr<ChildProcess> KWinServer::startClient(const std::vector<std::string>& argv,
                                                      const std::vector<std::string>& extra) const {
  return CompositorDirectory::startDiscarding(argv, clientOptions(extra));
}

std::string KWinServer::userDirectory(const std::string& name) const {
  return dir_.userDirectory(name);
}

}  // namespace adapter::testing
