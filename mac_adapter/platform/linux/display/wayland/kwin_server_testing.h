// Test compositor: KWin on its virtual backend, run as an unprivileged user.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/platform/linux/display/wayland/compositor_directory_testing.h"

namespace adapter::testing {

/// kwin_wayland --virtual with its own runtime directory (also its home), run as nobody when the
/// test runs as root. KWin offers its window list only to programs of its own user whose desktop
/// entry asks for it (X-KDE-Wayland-Interfaces, the entry found by the program's path in KDE's
/// service cache, which kbuildsycoca5 builds). Its socket is there before it is done starting.
class KWinServer {
 public:
  /// Starts `kwin` (left empty on failure); the reason when it does not come up. `granted`,
  /// when given, is the path of a program that gets a desktop entry asking for the window list.
  static std::optional<std::string> start(std::optional<KWinServer>& kwin,
                                          const std::optional<std::string>& granted);

  /// Throws std::runtime_error with the reason.
  explicit KWinServer(const std::optional<std::string>& granted);
  ~KWinServer();
  KWinServer(const KWinServer&) = delete;
  KWinServer& operator=(const KWinServer&) = delete;

  /// XDG_RUNTIME_DIR and WAYLAND_DISPLAY for a child (DISPLAY emptied: no Xwayland runs).
  std::vector<std::string> environment() const;
  std::string socketPath() const { return runtimeDir_ + "/" + socketName; }
  /// Options for a child of this session, as the compositor's user, with `extra`.
  ChildProcess::Options clientOptions(const std::vector<std::string>& extra = {}) const;
  /// Starts `argv` with clientOptions(`extra`), its output discarded.
  std::unique_ptr<ChildProcess> startClient(const std::vector<std::string>& argv,
                                            const std::vector<std::string>& extra = {}) const;
  /// A new directory `name` that the compositor's user owns.
  std::string userDirectory(const std::string& name) const;

 private:
  static constexpr const char* socketName = "wayland-test";

  CompositorDirectory dir_;
  std::string runtimeDir_ = dir_.runtimeDirectory();
  std::optional<ChildProcess> kwin_;
};

}  // namespace adapter::testing
