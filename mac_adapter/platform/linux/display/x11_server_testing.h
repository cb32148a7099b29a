// Test display: an Xvfb server managed by openbox, a plain xcb client that drives and reads
// it, and the test-only X client program.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mac_adapter/child_process_testing.h"

/// In a test body or SetUp: skips the test when Xvfb or openbox is missing, and fails it where
/// they must be installed (in CI).
#define SKIP_UNLESS_X11_SERVER_AVAILABLE()                    \
  do {                                                        \
    if (!::adapter::testing::X11Server::available()) {        \
      if (::adapter::testing::X11Server::mustRun()) {         \
        FAIL() << "Xvfb and openbox must be installed in CI"; \
      }                                                       \
      GTEST_SKIP() << "Xvfb or openbox is not installed";     \
    }                                                         \
  } while (false)

namespace adapter::testing {

/// An Xvfb server on a display that was free (-displayfd), with openbox as its window
/// manager. The constructor returns once openbox has set _NET_SUPPORTING_WM_CHECK; the
/// destructor stops both.
class X11Server {
 public:
  /// Whether Xvfb and openbox are installed.
  static bool available();
  /// Whether the display tests must run rather than be skipped: in CI (CI is set).
  static bool mustRun();
  /// The built test-only X client program.
  static std::string testClientPath();

  /// Starts both; throws std::runtime_error when either does not come up in time.
  X11Server();
  ~X11Server();
  X11Server(const X11Server&) = delete;
  X11Server& operator=(const X11Server&) = delete;

  /// The display's name, such as ":7".
  const std::string& display() const { return display_; }
  /// "DISPLAY=<name>", for a child's environment.
  std::string environment() const { return "DISPLAY=" + display_; }
  /// Kills the X server (the window manager goes with it) and reaps both.
  void kill();
  /// Ends the window manager (SIGTERM, as a session ending it would) and reaps it; the
  /// server goes on without one.
  void stopWindowManager();
  /// Whether the window manager started by the constructor still runs.
  bool windowManagerRuns() const { return windowManagerRuns_; }

 private:
  std::optional<ChildProcess> server_;
  std::optional<ChildProcess> windowManager_;
  std::string display_;
  bool windowManagerRuns_ = true;
};

/// A plain xcb client on a test display: activates windows as a pager would and reads the
/// window manager's properties.
class DisplayProbe {
 public:
  /// Connects to `display`; throws std::runtime_error when it cannot.
  explicit DisplayProbe(const std::string& display);
  ~DisplayProbe();
  DisplayProbe(const DisplayProbe&) = delete;
  DisplayProbe& operator=(const DisplayProbe&) = delete;

  /// Asks the window manager to activate `window` (_NET_ACTIVE_WINDOW client message).
  void activate(std::uint32_t window);
  /// Sets _NET_ACTIVE_WINDOW to None, as window managers do between two windows.
  void setActiveNone();
  /// The active window, 0 for None.
  std::uint32_t activeWindow();
  /// Whether the window's WM_STATE is Iconic.
  bool isIconic(std::uint32_t window);
  /// Whether the window is viewable: mapped, and so are all its ancestors.
  bool isViewable(std::uint32_t window);
  /// The managed windows (_NET_CLIENT_LIST).
  std::vector<std::uint32_t> managedWindows();
  /// Sends the window manager an event that only it receives, to wake it.
  void nudgeWindowManager();
  /// Polls `condition` every few milliseconds (waking the window manager each time) until it holds;
  /// false after `timeout`.
  template <typename Condition>
  bool waitFor(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pause();
    }
    return true;
  }
  /// Whether a window manager has announced itself (_NET_SUPPORTING_WM_CHECK).
  bool hasWindowManager();
  /// Maps a window of its own until the window manager manages it, then destroys it: the
  /// manager has finished starting. False when that does not happen within `timeout`.
  bool windowManagerManagesWindows(std::chrono::milliseconds timeout);
  /// Waits until `window` is active; false after the time-out.
  bool waitForActive(std::uint32_t window);
  /// Waits until every window is managed; false after the time-out.
  bool waitForManaged(const std::vector<std::uint32_t>& windows);

  /// Selects PropertyNotify on the root window; nextActiveWindowChange then reads them.
  void watchRoot();
  /// Blocks until the next PropertyNotify of _NET_ACTIVE_WINDOW and returns the window it
  /// names then (0 for None); nothing when the connection broke.
  std::optional<std::uint32_t> nextActiveWindowChange();
  /// Shuts the connection down, so that a nextActiveWindowChange blocked on another thread
  /// returns nothing; only the destructor may follow.
  void shutDown();

 private:
  void pause();
  bool isManaged(std::uint32_t window);
  struct State;
  std::unique_ptr<State> state_;
};

/// The test-only X client running with pipes on its standard streams, on one display.
class TestClient {
 public:
  struct Options {
    std::string className = "TestClient";
    /// WM_CLASS's instance part.
    std::string instance = "x11-test-client";
    /// _GTK_APPLICATION_ID, when not empty.
    std::string gtkApplicationId;
    /// When not empty, the last window's class instead, without an application id.
    std::string dialogClass;
    /// The last window a dialog of the first (WM_TRANSIENT_FOR).
    bool transientDialog = false;
    std::string title = "Test client";
    int windows = 1;
    bool setPid = true;
    bool setClass = true;
    bool keepShown = false;
    /// Rooted where /proc/<pid>/root/.flatpak-info never answers (see x11-test-client).
    bool stalledRoot = false;
    /// WM_CLIENT_MACHINE, when not empty.
    std::string machine;
    /// The pid put in _NET_WM_PID instead of the client's own.
    std::optional<std::uint32_t> claimedPid;
    /// More of the client's environment (NAME=value), beside DISPLAY.
    std::vector<std::string> environment;
    /// A program and its first arguments that run the client, which follows them with its
    /// own arguments: a shell script that starts it (`sh -c '...' sh`), for one.
    std::vector<std::string> wrapper;
  };

  /// Runs `program` (a copy of the test client, or the built one) on `server`'s display
  /// and waits until its windows are mapped and (while the server's window manager runs)
  /// managed; throws when they are not.
  TestClient(const X11Server& server, const std::string& program, const Options& options);

  pid_t pid() const { return pid_; }
  const std::vector<std::uint32_t>& windows() const { return windows_; }
  /// Asks the client to exit and waits until it has.
  void exit();
  /// Asks the client to exit without waiting.
  void requestExit();
  /// Asks the client to unmap its windows, without waiting.
  void requestWithdraw();

 private:
  ChildProcess process_;
  pid_t pid_ = -1;
  std::vector<std::uint32_t> windows_;
};

/// Copies the test client program into `<parent>/<Name>.app/Contents/MacOS/<Name>` beside an
/// Info.plist declaring `bundleId`, and returns the executable's path.
std::string installTestClientBundle(const std::string& parent, const std::string& name,
                                    const std::string& bundleId);

}  // namespace adapter::testing
