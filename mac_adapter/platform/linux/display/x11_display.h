// X11Display: one connection to the X server named by DISPLAY, watched on the main loop.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace adapter {

/// An X window id.
using XWindow = std::uint32_t;

/// The connection to the display and the EWMH/ICCCM questions the workspace asks of it.
/// Made and used on the main thread only; every request is made there. Once the connection
/// breaks (the server went away) the display says so once through the diagnostics and from
/// then on answers as if there were no display: no windows, no active window, no requests.
class X11Display : public std::enable_shared_from_this<X11Display> {
 public:
  using Diagnostics = std::function<void(std::string_view)>;

  /// Connects to the server named by DISPLAY and watches the connection on `context`, which
  /// the calling thread runs. Nothing, silently, when DISPLAY is unset or empty; nothing
  /// with one diagnostic when the server cannot be reached or is no usable X server.
  static std::shared_ptr<X11Display> connectFromEnvironment(asio::io_context& context,
                                                            Diagnostics diagnostics);

  /// Connects to `displayName` (as DISPLAY spells it); as connectFromEnvironment otherwise.
  static std::shared_ptr<X11Display> connect(asio::io_context& context,
                                             const std::string& displayName,
                                             Diagnostics diagnostics);

  ~X11Display();
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;

  /// The window manager's managed top-level windows (_NET_CLIENT_LIST), in its order.
  std::vector<XWindow> managedWindows();

  /// The active window (_NET_ACTIVE_WINDOW); nothing when it is None or unset.
  std::optional<XWindow> activeWindow();

  /// The windows of clients at the top of the window tree that may be shown, whether or not
  /// a window manager lists them. While one runs and lists windows, the managed windows (as
  /// managedWindows). Otherwise those (a list the last one left) and each other window that
  /// carries WM_STATE, as a child of the root window or of a window manager's frame, and
  /// each mapped child of the root window without it (a window no window manager ever
  /// managed, or a frame); override-redirect windows (menus, tooltips) and input-only
  /// windows are left out, and there is no particular order after the managed ones.
  std::vector<XWindow> clientWindows();

  /// The process that owns each window, in the order given: the client process id that the
  /// X server knows through its X-Resource extension (it knows it for local clients only);
  /// where the server has no answer, the window's own _NET_WM_PID, unless WM_CLIENT_MACHINE
  /// names another machine; nothing when neither is known. Not checked against /proc.
  std::vector<std::optional<std::int32_t>> windowOwners(const std::vector<XWindow>& windows);

  /// The class part of the window's WM_CLASS, as UTF-8 (read as Latin-1 when it is not
  /// UTF-8 already); nothing when unset or empty.
  std::optional<std::string> windowClass(XWindow window);

  /// What a window says about the application it belongs to. Each text is UTF-8 (WM_CLASS
  /// parts read as Latin-1 when they are not UTF-8 already) and nothing when unset or empty.
  struct ApplicationHints {
    /// The instance part of WM_CLASS.
    std::optional<std::string> instance;
    /// The class part of WM_CLASS.
    std::optional<std::string> className;
    /// _GTK_APPLICATION_ID: the application id that a GTK application registered, when it
    /// is valid UTF-8.
    std::optional<std::string> gtkApplicationId;
    /// WM_TRANSIENT_FOR: the window this one is a dialog of, unless None or itself.
    std::optional<XWindow> transientFor;
  };
  /// The window's WM_CLASS, _GTK_APPLICATION_ID and WM_TRANSIENT_FOR, read in one round trip.
  ApplicationHints applicationHints(XWindow window);

  /// Whether each window is shown. While a window manager runs (some client holds the root
  /// window's substructure redirection): mapped, its WM_STATE not Iconic and its
  /// _NET_WM_STATE without _NET_WM_STATE_HIDDEN. While none runs, those properties are what
  /// the last one left behind, and a window is shown when it is viewable. A window that is
  /// gone is not shown.
  std::vector<bool> windowsShown(const std::vector<XWindow>& windows);

  /// Asks the window manager to iconify each window (ICCCM WM_CHANGE_STATE, IconicState).
  /// Returns how many requests were sent.
  std::size_t iconify(const std::vector<XWindow>& windows);

  /// The executor of the main thread's loop that watches the connection.
  asio::any_io_executor executor() const;

  /// Calls `handler` on the main thread after events that changed _NET_ACTIVE_WINDOW have
  /// been read, at most once per batch of events read together. Replaces any earlier one.
  void onActiveWindowChange(std::function<void()> handler);

 private:
  struct Connection;
  explicit X11Display(std::unique_ptr<Connection> connection);

  void watch();
  void readEvents();
  void scheduleEventRead();
  /// True, and reports the loss once, when the connection has broken.
  bool checkLost();

  std::unique_ptr<Connection> connection_;
  std::function<void()> onActiveWindowChange_;
  bool lost_ = false;
  bool eventReadScheduled_ = false;
};

}  // namespace adapter
