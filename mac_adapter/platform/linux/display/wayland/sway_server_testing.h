// Test compositor: sway on its headless backend, run as an unprivileged user, with Xwayland.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/platform/linux/display/wayland/compositor_directory_testing.h"

/// In a test body: skips the test with the reason when sway cannot be started here.
#define SKIP_UNLESS_SWAY_STARTS(sway)                                \
  do {                                                               \
    if (auto reason = ::adapter::testing::SwayServer::start(sway)) { \
      GTEST_SKIP() << "sway headless did not start: " << *reason;    \
    }                                                                \
  } while (false)

namespace adapter::testing {

/// A window as sway's tree shows it.
struct SwayView {
  std::int64_t conId = 0;
  std::optional<std::string> appId;
  /// An Xwayland window's WM_CLASS class.
  std::optional<std::string> windowClass;
  std::int64_t pid = 0;
  bool focused = false;
  bool visible = false;
  bool inScratchpad = false;
};

/// sway on its headless backend with the pixman renderer and Xwayland, its own runtime
/// directory, and its IPC socket. sway refuses to run as root, so a root test process runs it
/// and the session's clients as the user nobody; the test process still reaches its sockets.
class SwayServer {
 public:
  /// Whether sway is installed.
  static bool installed();
  /// Starts `sway` (left empty on failure); the reason when it does not come up.
  static std::optional<std::string> start(std::optional<SwayServer>& sway);

  SwayServer();  // throws std::runtime_error with the reason
  ~SwayServer();
  SwayServer(const SwayServer&) = delete;
  SwayServer& operator=(const SwayServer&) = delete;

  /// XDG_RUNTIME_DIR, WAYLAND_DISPLAY and SWAYSOCK for a child, DISPLAY naming Xwayland.
  std::vector<std::string> environment() const;
  /// The path of sway's IPC socket.
  const std::string& ipcSocket() const { return ipcSocket_; }
  /// The path of the compositor's Wayland socket.
  std::string socketPath() const { return runtimeDir_ + "/" + socketName_; }
  /// The Xwayland display's name, such as ":1".
  const std::string& xDisplay() const { return xDisplay_; }
  /// Options for a child of this session: environment() and `extra` in its environment, run
  /// as the compositor's user (the only one whose clients Xwayland admits, and whose
  /// processes a session's programs see as their own).
  ChildProcess::Options clientOptions(const std::vector<std::string>& extra = {}) const;
  /// Starts `argv` with clientOptions(`extra`), its output discarded.
  std::unique_ptr<ChildProcess> startClient(const std::vector<std::string>& argv,
                                            const std::vector<std::string>& extra = {}) const;
  /// A new directory `name` that the compositor's user owns.
  std::string userDirectory(const std::string& name) const;
  /// Runs swaymsg with `arguments`; its standard output, or nothing when it failed.
  std::optional<std::string> message(const std::vector<std::string>& arguments) const;
  /// Focuses the windows matching `criteria` (such as `[app_id="foot"]`); true on success.
  bool focus(const std::string& criteria) const;
  /// Sends `[con_id=<conId>] focus` over the IPC socket itself (no swaymsg process started),
  /// without waiting for the answer, which the next call reads; false when it could not be
  /// sent.
  bool sendFocus(std::int64_t conId);
  /// The windows of the tree, the scratchpad's included.
  std::vector<SwayView> views() const;
  /// Polls views() until `condition` holds for one of them; that view, or nothing.
  template <typename Condition>
  std::optional<SwayView> waitForView(
      Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
      for (const auto& view : views()) {
        if (condition(view)) return view;
      }
      pause();
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
  }
  /// Kills sway (Xwayland goes with it) and reaps it.
  void kill();

 private:
  static void pause();

  CompositorDirectory dir_;
  std::string runtimeDir_ = dir_.runtimeDirectory();
  std::string socketName_;
  std::string ipcSocket_;
  std::string xDisplay_;
  std::optional<ChildProcess> sway_;
  int ipc_ = -1;
  int unanswered_ = 0;
};

}  // namespace adapter::testing
