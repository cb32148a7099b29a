// WaylandToplevels: the compositor's list of toplevel windows, read on the main loop.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace adapter {

/// One toplevel window as the compositor describes it.
struct WaylandToplevel {
  /// This program's own number for the window, never reused while the connection lives.
  std::uint64_t id = 0;
  /// The application id the window carries (xdg-shell app_id; an Xwayland window's WM_CLASS
  /// class on wlroots compositors); nothing when unset, empty or not UTF-8.
  std::optional<std::string> appId;
  std::optional<std::string> title;
  bool activated = false;
  bool minimized = false;
  /// The process the compositor says the window belongs to (KWin tells it; wlroots does not).
  std::optional<std::int32_t> pid;
  bool operator==(const WaylandToplevel&) const = default;
};

/// A connection to the Wayland compositor named by WAYLAND_DISPLAY and its window list:
/// wlroots' zwlr_foreign_toplevel_manager_v1 (sway, Wayfire, Hyprland, labwc), else KDE's
/// org_kde_plasma_window_management (KWin). Made and used on the main thread only. Once the
/// connection breaks the list says so once through the diagnostics and from then on is empty.
class WaylandToplevels {
 public:
  using Diagnostics = std::function<void(std::string_view)>;

  /// How long connecting waits for the compositor's first answers.
  static constexpr std::chrono::milliseconds connectBound{2000};

  /// Connects to the compositor named by WAYLAND_DISPLAY (a socket name below
  /// XDG_RUNTIME_DIR, or an absolute path) and watches the connection on `context`, which the
  /// calling thread runs. Nothing, silently, when WAYLAND_DISPLAY is unset or empty; nothing
  /// with one diagnostic when the compositor cannot be reached, libwayland-client cannot be
  /// loaded, or the compositor offers no window list to other programs.
  static std::shared_ptr<WaylandToplevels> connectFromEnvironment(asio::io_context& context,
                                                                  Diagnostics diagnostics);
  /// Connects to the socket at `path`; as connectFromEnvironment otherwise.
  static std::shared_ptr<WaylandToplevels> connect(asio::io_context& context,
                                                   const std::string& path,
                                                   Diagnostics diagnostics);

  ~WaylandToplevels();
  WaylandToplevels(const WaylandToplevels&) = delete;
  WaylandToplevels& operator=(const WaylandToplevels&) = delete;

  /// The toplevels, in the order the compositor announced them.
  const std::vector<WaylandToplevel>& toplevels() const;
  /// The activated toplevel (the one with the keyboard focus), when there is one.
  std::optional<WaylandToplevel> activeToplevel() const;
  /// Asks the compositor to minimise the toplevel `id`; false when it is not known (or the
  /// connection is lost). Whether the compositor obeys shows in its `minimized` state.
  bool minimize(std::uint64_t id);
  /// The path of the compositor's socket.
  const std::string& socketPath() const;
  /// True once the connection has broken.
  bool lost() const { return lost_; }

  /// The protocol the list comes through.
  const char* protocolName() const;

  /// Calls `handler` on the main thread after events that changed the list (a window came,
  /// went, or changed its app id, title, states or pid) have been read, once per batch of events
  /// read together. Replaces any earlier one.
  void onChange(std::function<void()> handler);

  asio::any_io_executor executor() const;

  /// The connection's state (the protocol's listeners reach it).
  struct Connection;

 private:
  explicit WaylandToplevels(std::unique_ptr<Connection> connection);
  void scheduleRead();
  void readEvents();
  /// True, and reports the loss once, when the connection has broken.
  bool checkLost();

  std::unique_ptr<Connection> connection_;
  std::function<void()> onChange_;
  bool lost_ = false;
};

}  // namespace adapter
