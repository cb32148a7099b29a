// WaylandToplevels: the foreign-toplevel protocol over a connection read on the main loop.
#include "mac_adapter/platform/linux/display/wayland/wayland_toplevels.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland/plasma-window-management-client-protocol.h>
#include <wayland/wayland-core-client-protocol.h>
#include <wayland/wlr-foreign-toplevel-client-protocol.h>

#include <algorithm>
#include <asio/posix/stream_descriptor.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "adapter_core/unicode_text.h"
#include "mac_adapter/platform/linux/display/wayland/wayland_library.h"

namespace adapter {

namespace {

/// The highest versions of the window-list protocols this code knows.
constexpr std::uint32_t toplevelManagerVersion = 3;
constexpr std::uint32_t plasmaManagementVersion = 16;
/// KWin's windows tell when their initial state is complete from version 4 on
/// (initial_state), which also brings the destructor request.
constexpr std::uint32_t plasmaMinimumVersion = 4;
/// pids above this are no process of a Linux system (pid_max is at most 2^22).
constexpr std::uint32_t maxPid = 1u << 22;
/// Toplevels kept at most: a compositor that announces more is not followed further.
constexpr std::size_t maxToplevels = 4096;
/// Bytes of an app id or title kept.
constexpr std::size_t maxTextBytes = 4096;

std::optional<std::string> textOf(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  std::string value(text, ::strnlen(text, maxTextBytes + 1));
  if (value.size() > maxTextBytes || !UnicodeText::isValidUTF8(value)) return std::nullopt;
  return value;
}

/// A connected stream socket to `path`, or -1.
int connectSocket(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return -1;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

struct WaylandToplevels::Connection {
  Connection(asio::io_context& context, Diagnostics diagnostics)
      : descriptor(context), diagnostics(std::move(diagnostics)) {}

  ~Connection() {
    if (descriptor.is_open()) {
      std::error_code ignored;
      descriptor.cancel(ignored);
      descriptor.release();  // libwayland owns the descriptor and closes it
    }
    if (display == nullptr) return;
    for (auto& handle : handles) library->proxyDestroy(handle.proxy);
    if (manager != nullptr) library->proxyDestroy(manager);
    if (registry != nullptr) library->proxyDestroy(registry);
    library->displayDisconnect(display);
  }

  /// A toplevel as announced, with the changes of its pending batch (applied at `done`).
  struct Handle {
    wl_proxy* proxy = nullptr;
    /// A KDE window, which sends no batches: each change stands once its initial state came.
    bool plasma = false;
    WaylandToplevel current;
    WaylandToplevel pending;
    bool announced = false;
  };

  Handle* handleOf(wl_proxy* proxy) {
    for (auto& handle : handles) {
      if (handle.proxy == proxy) return &handle;
    }
    return nullptr;
  }

  void publish() {
    list.clear();
    for (const auto& handle : handles) {
      if (handle.announced) list.push_back(handle.current);
    }
    changed = true;
  }

  const WaylandLibrary* library = nullptr;
  wl_display* display = nullptr;
  wl_proxy* registry = nullptr;
  wl_proxy* manager = nullptr;
  std::uint32_t managerName = 0;
  std::uint32_t managerVersion = 0;
  std::uint32_t plasmaName = 0;
  std::uint32_t plasmaVersion = 0;
  /// The window list bound: wlroots' manager or KDE's window management.
  bool plasma = false;
  std::vector<Handle> handles;
  std::vector<WaylandToplevel> list;
  std::uint64_t nextId = 1;
  bool changed = false;
  bool synced = false;
  asio::posix::stream_descriptor descriptor;
  Diagnostics diagnostics;
  std::string socketPath;
};

namespace {

using Connection = WaylandToplevels::Connection;

// --- wl_registry ---
void registryGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface,
                    std::uint32_t version) {
  auto* connection = static_cast<Connection*>(data);
  if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0 &&
      connection->managerName == 0) {
    connection->managerName = name;
    connection->managerVersion = std::min(version, toplevelManagerVersion);
  }
  if (std::strcmp(interface, org_kde_plasma_window_management_interface.name) == 0 &&
      connection->plasmaName == 0 && version >= plasmaMinimumVersion) {
    connection->plasmaName = name;
    connection->plasmaVersion = std::min(version, plasmaManagementVersion);
  }
}
void registryGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registryListener{registryGlobal, registryGlobalRemove};

// --- wl_callback (the end of a round trip) ---
void callbackDone(void* data, wl_callback*, std::uint32_t) {
  static_cast<Connection*>(data)->synced = true;
}
const wl_callback_listener callbackListener{callbackDone};

// --- zwlr_foreign_toplevel_handle_v1 ---
Connection::Handle* handleFor(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
  return static_cast<Connection*>(data)->handleOf(reinterpret_cast<wl_proxy*>(handle));
}
void handleTitle(void* data, zwlr_foreign_toplevel_handle_v1* proxy, const char* title) {
  if (auto* handle = handleFor(data, proxy)) handle->pending.title = textOf(title);
}
void handleAppId(void* data, zwlr_foreign_toplevel_handle_v1* proxy, const char* appId) {
  if (auto* handle = handleFor(data, proxy)) handle->pending.appId = textOf(appId);
}
void handleOutputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void handleOutputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void handleState(void* data, zwlr_foreign_toplevel_handle_v1* proxy, wl_array* states) {
  auto* handle = handleFor(data, proxy);
  if (handle == nullptr || states == nullptr) return;
  handle->pending.activated = false;
  handle->pending.minimized = false;
  const auto* state = static_cast<const std::uint32_t*>(states->data);
  for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
    if (state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)
      handle->pending.activated = true;
    if (state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED)
      handle->pending.minimized = true;
  }
}
void handleDone(void* data, zwlr_foreign_toplevel_handle_v1* proxy) {
  auto* connection = static_cast<Connection*>(data);
  auto* handle = connection->handleOf(reinterpret_cast<wl_proxy*>(proxy));
  if (handle == nullptr) return;
  if (handle->announced && handle->current == handle->pending) return;
  handle->current = handle->pending;
  handle->announced = true;
  connection->publish();
}
void handleClosed(void* data, zwlr_foreign_toplevel_handle_v1* proxy) {
  auto* connection = static_cast<Connection*>(data);
  auto* wl = reinterpret_cast<wl_proxy*>(proxy);
  if (connection->handleOf(wl) == nullptr) return;
  connection->library->request(wl, ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_DESTROY, nullptr, nullptr, 0,
                               true);
  std::erase_if(connection->handles, [&](const auto& handle) { return handle.proxy == wl; });
  connection->publish();
}
void handleParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
const zwlr_foreign_toplevel_handle_v1_listener handleListener{
    handleTitle, handleAppId, handleOutputEnter, handleOutputLeave,
    handleState, handleDone,  handleClosed,      handleParent};

// --- zwlr_foreign_toplevel_manager_v1 ---
void managerToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                     zwlr_foreign_toplevel_handle_v1* proxy) {
  auto* connection = static_cast<Connection*>(data);
  auto* wl = reinterpret_cast<wl_proxy*>(proxy);
  if (connection->handles.size() >= maxToplevels) {
    connection->library->request(wl, ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_DESTROY, nullptr, nullptr, 0,
                                 true);
    return;
  }
  Connection::Handle handle;
  handle.proxy = wl;
  handle.pending.id = connection->nextId++;
  connection->handles.push_back(handle);
  connection->library->proxyAddListener(
      wl,
      reinterpret_cast<void (**)(void)>(
          const_cast<zwlr_foreign_toplevel_handle_v1_listener*>(&handleListener)),
      connection);
}
void managerFinished(void* data, zwlr_foreign_toplevel_manager_v1*) {
  auto* connection = static_cast<Connection*>(data);
  // The compositor sends no more; the manager object is gone on its side.
  connection->library->proxyDestroy(connection->manager);
  connection->manager = nullptr;
}
const zwlr_foreign_toplevel_manager_v1_listener managerListener{managerToplevel, managerFinished};

// --- org_kde_plasma_window ---
Connection::Handle* plasmaHandle(void* data, org_kde_plasma_window* window) {
  return static_cast<Connection*>(data)->handleOf(reinterpret_cast<wl_proxy*>(window));
}
/// Applies a KDE window's change at once when its initial state has come.
void plasmaChanged(void* data, Connection::Handle& handle) {
  if (!handle.announced || handle.current == handle.pending) return;
  handle.current = handle.pending;
  static_cast<Connection*>(data)->publish();
}
void plasmaTitle(void* data, org_kde_plasma_window* window, const char* title) {
  if (auto* handle = plasmaHandle(data, window)) {
    handle->pending.title = textOf(title);
    plasmaChanged(data, *handle);
  }
}
void plasmaAppId(void* data, org_kde_plasma_window* window, const char* appId) {
  if (auto* handle = plasmaHandle(data, window)) {
    handle->pending.appId = textOf(appId);
    plasmaChanged(data, *handle);
  }
}
void plasmaState(void* data, org_kde_plasma_window* window, std::uint32_t flags) {
  if (auto* handle = plasmaHandle(data, window)) {
    handle->pending.activated = (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE) != 0;
    handle->pending.minimized = (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED) != 0;
    plasmaChanged(data, *handle);
  }
}
void plasmaVirtualDesktop(void*, org_kde_plasma_window*, std::int32_t) {}
void plasmaThemedIcon(void*, org_kde_plasma_window*, const char*) {}
void plasmaUnmapped(void* data, org_kde_plasma_window* window) {
  auto* connection = static_cast<Connection*>(data);
  auto* wl = reinterpret_cast<wl_proxy*>(window);
  if (connection->handleOf(wl) == nullptr) return;
  connection->library->request(wl, ORG_KDE_PLASMA_WINDOW_DESTROY, nullptr, nullptr, 0, true);
  std::erase_if(connection->handles, [&](const auto& handle) { return handle.proxy == wl; });
  connection->publish();
}
void plasmaInitialState(void* data, org_kde_plasma_window* window) {
  auto* connection = static_cast<Connection*>(data);
  auto* handle = connection->handleOf(reinterpret_cast<wl_proxy*>(window));
  if (handle == nullptr) return;
  handle->current = handle->pending;
  handle->announced = true;
  connection->publish();
}
void plasmaParent(void*, org_kde_plasma_window*, org_kde_plasma_window*) {}
void plasmaGeometry(void*, org_kde_plasma_window*, std::int32_t, std::int32_t, std::uint32_t,
                    std::uint32_t) {}
void plasmaIconChanged(void*, org_kde_plasma_window*) {}
void plasmaPid(void* data, org_kde_plasma_window* window, std::uint32_t pid) {
  if (auto* handle = plasmaHandle(data, window)) {
    if (pid > 0 && pid <= maxPid) {
      handle->pending.pid = static_cast<std::int32_t>(pid);
    } else {
      handle->pending.pid.reset();
    }
    plasmaChanged(data, *handle);
  }
}
void plasmaDesktopEntered(void*, org_kde_plasma_window*, const char*) {}
void plasmaDesktopLeft(void*, org_kde_plasma_window*, const char*) {}
void plasmaApplicationMenu(void*, org_kde_plasma_window*, const char*, const char*) {}
void plasmaActivityEntered(void*, org_kde_plasma_window*, const char*) {}
void plasmaActivityLeft(void*, org_kde_plasma_window*, const char*) {}
void plasmaResourceName(void*, org_kde_plasma_window*, const char*) {}
const org_kde_plasma_window_listener plasmaWindowListener{plasmaTitle,
                                                          plasmaAppId,
                                                          plasmaState,
                                                          plasmaVirtualDesktop,
                                                          plasmaThemedIcon,
                                                          plasmaUnmapped,
                                                          plasmaInitialState,
                                                          plasmaParent,
                                                          plasmaGeometry,
                                                          plasmaIconChanged,
                                                          plasmaPid,
                                                          plasmaDesktopEntered,
                                                          plasmaDesktopLeft,
                                                          plasmaApplicationMenu,
                                                          plasmaActivityEntered,
                                                          plasmaActivityLeft,
                                                          plasmaResourceName};

// --- org_kde_plasma_window_management ---
void plasmaShowDesktop(void*, org_kde_plasma_window_management*, std::uint32_t) {}
/// Asks for the window that the manager announced (request `opcode` with `args` after the new
/// object) and follows it.
void addPlasmaWindow(Connection& connection, std::uint32_t opcode, wl_argument second) {
  if (connection.handles.size() >= maxToplevels) return;
  wl_argument args[2]{};
  args[0].o = nullptr;
  args[1] = second;
  auto* window = connection.library->request(
      connection.manager, opcode, args, &org_kde_plasma_window_interface, connection.plasmaVersion);
  if (window == nullptr) return;
  Connection::Handle handle;
  handle.proxy = window;
  handle.plasma = true;
  handle.pending.id = connection.nextId++;
  connection.handles.push_back(handle);
  connection.library->proxyAddListener(
      window,
      reinterpret_cast<void (**)(void)>(
          const_cast<org_kde_plasma_window_listener*>(&plasmaWindowListener)),
      &connection);
}
// From version 13 on windows are announced by their uuid, and by their number only before.
void plasmaWindow(void* data, org_kde_plasma_window_management*, std::uint32_t id) {
  auto* connection = static_cast<Connection*>(data);
  if (connection->plasmaVersion >=
      ORG_KDE_PLASMA_WINDOW_MANAGEMENT_WINDOW_WITH_UUID_SINCE_VERSION) {
    return;
  }
  wl_argument number{};
  number.u = id;
  addPlasmaWindow(*connection, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_GET_WINDOW, number);
}
void plasmaStackingOrder(void*, org_kde_plasma_window_management*, wl_array*) {}
void plasmaStackingOrderUuid(void*, org_kde_plasma_window_management*, const char*) {}
void plasmaWindowWithUuid(void* data, org_kde_plasma_window_management*, std::uint32_t,
                          const char* uuid) {
  auto* connection = static_cast<Connection*>(data);
  if (uuid == nullptr) return;
  wl_argument name{};
  name.s = uuid;
  addPlasmaWindow(*connection, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_GET_WINDOW_BY_UUID, name);
}
const org_kde_plasma_window_management_listener plasmaManagementListener{
    plasmaShowDesktop, plasmaWindow, plasmaStackingOrder, plasmaStackingOrderUuid,
    plasmaWindowWithUuid};

template <typename Listener>

void listen(const WaylandLibrary& library, wl_proxy* proxy, const Listener& listener, void* data) {
  library.proxyAddListener(
      proxy, reinterpret_cast<void (**)(void)>(const_cast<Listener*>(&listener)), data);
}

/// Sends wl_display.sync and reads and dispatches events until its answer or `deadline`.
bool roundtrip(Connection& connection, std::chrono::steady_clock::time_point deadline) {
  const WaylandLibrary& library = *connection.library;
  wl_argument args[1]{};
  auto* callback = library.request(reinterpret_cast<wl_proxy*>(connection.display), WL_DISPLAY_SYNC,
                                   args, &wl_callback_interface, 1);
  if (callback == nullptr) return false;
  connection.synced = false;
  listen(library, callback, callbackListener, &connection);
  const int fd = library.displayGetFd(connection.display);
  bool ok = true;
  while (!connection.synced) {
    while (library.displayPrepareRead(connection.display) != 0) {
      if (library.displayDispatchPending(connection.display) < 0) break;
    }
    if (connection.synced) {
      library.displayCancelRead(connection.display);
      break;
    }
    library.displayFlush(connection.display);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd poll{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&poll, 1, static_cast<int>(left.count())) <= 0) {
      library.displayCancelRead(connection.display);
      ok = false;
      break;
    }
    if (library.displayReadEvents(connection.display) < 0 ||
        library.displayDispatchPending(connection.display) < 0) {
      ok = false;
      break;
    }
  }
  library.proxyDestroy(callback);
  return ok && library.displayGetError(connection.display) == 0;
}

}  // namespace

std::shared_ptr<WaylandToplevels> WaylandToplevels::connectFromEnvironment(
    asio::io_context& context, Diagnostics diagnostics) {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (name == nullptr || *name == '\0') return nullptr;
  std::string path = name;
  if (path.front() != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
      if (diagnostics) {
        diagnostics("could not use the Wayland compositor " + path +
                    " (XDG_RUNTIME_DIR is not set); going on without its window list");
      }
      return nullptr;
    }
    path = std::string(runtime) + "/" + path;
  }
  return connect(context, path, std::move(diagnostics));
}

std::shared_ptr<WaylandToplevels> WaylandToplevels::connect(asio::io_context& context,
                                                            const std::string& path,
                                                            Diagnostics diagnostics) {
  auto refuse = [&](const std::string& why) -> std::shared_ptr<WaylandToplevels> {
    if (diagnostics) {
      diagnostics("could not use the Wayland compositor " + path + " (" + why +
                  "); going on without its window list");
    }
    return nullptr;
  };
  if (!UnicodeText::isValidUTF8(path)) return refuse("its name is not valid UTF-8");
  std::string reason;
  const WaylandLibrary* library = WaylandLibrary::load(reason);
  if (library == nullptr) return refuse(reason);
  const int fd = connectSocket(path);
  if (fd < 0) return refuse("no connection");
  auto state = std::make_unique<Connection>(context, diagnostics);
  state->library = library;
  state->socketPath = path;
  state->display = library->displayConnectToFd(fd);
  if (state->display == nullptr) {
    ::close(fd);
    return refuse("no connection");
  }
  const auto deadline = std::chrono::steady_clock::now() + connectBound;
  wl_argument registryArgs[1]{};
  state->registry =
      library->request(reinterpret_cast<wl_proxy*>(state->display), WL_DISPLAY_GET_REGISTRY,
                       registryArgs, &wl_registry_interface, 1);
  if (state->registry == nullptr) return refuse("no registry");
  listen(*library, state->registry, registryListener, state.get());
  if (!roundtrip(*state, deadline)) return refuse("it did not answer");
  if (state->managerName == 0 && state->plasmaName == 0) {
    return refuse(
        "it offers other programs no list of windows: native Wayland windows are not seen, only "
        "those of X clients through Xwayland");
  }
  state->plasma = state->managerName == 0;
  const wl_interface* interface = state->plasma ? &org_kde_plasma_window_management_interface
                                                : &zwlr_foreign_toplevel_manager_v1_interface;
  const std::uint32_t version = state->plasma ? state->plasmaVersion : state->managerVersion;
  wl_argument bindArgs[4]{};
  bindArgs[0].u = state->plasma ? state->plasmaName : state->managerName;
  bindArgs[1].s = interface->name;
  bindArgs[2].u = version;
  bindArgs[3].o = nullptr;
  state->manager =
      library->request(state->registry, WL_REGISTRY_BIND, bindArgs, interface, version);
  if (state->manager == nullptr) return refuse("its window list could not be bound");
  if (state->plasma) {
    listen(*library, state->manager, plasmaManagementListener, state.get());
  } else {
    listen(*library, state->manager, managerListener, state.get());
  }
  // The toplevels and their states come in the answer to the bind; a second round trip makes
  // sure each one's first batch is complete.
  if (!roundtrip(*state, deadline) || !roundtrip(*state, deadline)) {
    return refuse("it did not answer");
  }
  state->changed = false;
  if (::fcntl(library->displayGetFd(state->display), F_GETFD) < 0) return refuse("no connection");
  state->descriptor.assign(library->displayGetFd(state->display));
  std::shared_ptr<WaylandToplevels> toplevels(new WaylandToplevels(std::move(state)));
  toplevels->scheduleRead();
  return toplevels;
}

WaylandToplevels::WaylandToplevels(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

WaylandToplevels::~WaylandToplevels() = default;

const std::vector<WaylandToplevel>& WaylandToplevels::toplevels() const {
  return connection_->list;
}

std::optional<WaylandToplevel> WaylandToplevels::activeToplevel() const {
  for (const auto& toplevel : connection_->list) {
    if (toplevel.activated) return toplevel;
  }
  return std::nullopt;
}

bool WaylandToplevels::minimize(std::uint64_t id) {
  if (lost_) return false;
  for (const auto& handle : connection_->handles) {
    if (!handle.announced || handle.current.id != id) continue;
    if (handle.plasma) {
      wl_argument args[2]{};
      args[0].u = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED;
      args[1].u = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED;
      connection_->library->request(handle.proxy, ORG_KDE_PLASMA_WINDOW_SET_STATE, args);
    } else {
      connection_->library->request(handle.proxy, ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_SET_MINIMIZED,
                                    nullptr);
    }
    connection_->library->displayFlush(connection_->display);
    return !checkLost();
  }
  return false;
}

const char* WaylandToplevels::protocolName() const {
  return connection_->plasma ? org_kde_plasma_window_management_interface.name
                             : zwlr_foreign_toplevel_manager_v1_interface.name;
}

const std::string& WaylandToplevels::socketPath() const { return connection_->socketPath; }

void WaylandToplevels::onChange(std::function<void()> handler) { onChange_ = std::move(handler); }

asio::any_io_executor WaylandToplevels::executor() const {
  return connection_->descriptor.get_executor();
}

void WaylandToplevels::scheduleRead() {
  connection_->descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                                     [this](std::error_code error) {
                                       if (error) return;  // cancelled: the list is going away
                                       readEvents();
                                     });
}

void WaylandToplevels::readEvents() {
  if (lost_) return;
  const WaylandLibrary& library = *connection_->library;
  wl_display* display = connection_->display;
  while (library.displayPrepareRead(display) != 0) {
    if (library.displayDispatchPending(display) < 0) break;
  }
  library.displayFlush(display);
  if (library.displayReadEvents(display) >= 0) library.displayDispatchPending(display);
  library.displayFlush(display);
  if (checkLost()) {
    if (onChange_) onChange_();
    return;
  }
  if (connection_->changed) {
    connection_->changed = false;
    if (onChange_) onChange_();
  }
  scheduleRead();
}

bool WaylandToplevels::checkLost() {
  if (lost_) return true;
  if (connection_->library->displayGetError(connection_->display) == 0) return false;
  lost_ = true;
  connection_->list.clear();
  if (connection_->diagnostics) {
    connection_->diagnostics(
        "lost the connection to the Wayland compositor; going on without its window list");
  }
  return true;
}

}  // namespace adapter
