// X11Display: the xcb connection, its event reading on the main loop, and the window questions.
#include "mac_adapter/platform/linux/display/x11_display.h"

#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "adapter_core/unicode_text.h"

namespace adapter {

namespace {

/// Frees what xcb allocated with malloc.
struct FreeDeleter {
  void operator()(void* pointer) const { std::free(pointer); }
};
// Replies come back as single malloc blocks, so a pointer into one (a child list, a property's
// value) dies with its XcbPointer; copy what must outlive it.
template <typename T>
using XcbPointer = std::unique_ptr<T, FreeDeleter>;

/// The reply to `cookie`, or null; an error reply is dropped.
template <typename Reply, typename Cookie>
XcbPointer<Reply> reply(Reply* (*fetch)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
                        xcb_connection_t* connection, Cookie cookie) {
  // xcb allocates the error and leaves it to the caller. After a successful reply it is still
  // null, and freeing null does nothing.
  xcb_generic_error_t* error = nullptr;
  XcbPointer<Reply> answer(fetch(connection, cookie, &error));
  std::free(error);
  return answer;
}

// Sends the request without waiting, so several can share a round trip; atomOf collects the
// answer. The 0 makes the server create an atom that does not exist yet.
xcb_intern_atom_cookie_t askAtom(xcb_connection_t* connection, std::string_view name) {
  return xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
}

// Blocks until the answer is there. A failed request gives XCB_ATOM_NONE, which users of the atom
// have to test for, as iconify does.
xcb_atom_t atomOf(xcb_connection_t* connection, xcb_intern_atom_cookie_t cookie) {
  auto answer = reply(xcb_intern_atom_reply, connection, cookie);
  return answer ? answer->atom : xcb_atom_t{XCB_ATOM_NONE};
}

/// Whether `name` (a WM_CLIENT_MACHINE value) names this machine: its host name, or either
/// one's first label when the other has none (a short name against a full one).
bool isLocalMachine(std::string_view name) {
  while (!name.empty() && name.back() == '\0') name.remove_suffix(1);
  // A name of nothing but NULs says nothing against this machine, so it counts as local; so does a
  // host name that cannot be read, below.
  if (name.empty()) return true;
  // Zero-filled, with the last byte held back from gethostname, so the text ends in NUL even where
  // a long name is cut off.
  char buffer[256] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0) return true;
  const std::string_view host = buffer;
  if (name == host || name == "localhost") return true;
  auto firstLabel = [](std::string_view text) { return text.substr(0, text.find('.')); };
  const bool nameShort = name.find('.') == std::string_view::npos;
  const bool hostShort = host.find('.') == std::string_view::npos;
  // Host "desk.lan" matches the name "desk", since one of the two has no dot and both first labels
  // are "desk". "desk.lan" against "desk.home" has dots on both sides and falls through to false.
  if (nameShort != hostShort) return firstLabel(name) == firstLabel(host);
  return false;
}

// Each Latin-1 byte is its own code point, so those from 0x80 up become two UTF-8 bytes: 0xE9
// gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
std::string latin1ToUTF8(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return out;
}

}  // namespace

// Owns everything tied to the xcb connection. connect() fills it step by step and may drop it
// after any of them, so the destructor tests how far the setup came.
struct X11Display::Connection {
  Connection(asio::io_context& context, Diagnostics diagnostics)
      : descriptor(context), diagnostics(std::move(diagnostics)) {}

  // The order matters. The descriptor is released first, because its own destructor runs after
  // this body and would otherwise close a number that xcb_disconnect has already closed and the
  // process may have reused. The EWMH data goes before the connection it belongs to.
  ~Connection() {
    if (descriptor.is_open()) {
      std::error_code ignored;
      descriptor.cancel(ignored);
      descriptor.release();  // xcb owns the descriptor and closes it
    }
    if (ewmhReady) xcb_ewmh_connection_wipe(&ewmh);
    if (connection != nullptr) xcb_disconnect(connection);
  }

  xcb_connection_t* connection = nullptr;
  int screenNumber = 0;
  xcb_window_t root = XCB_WINDOW_NONE;
  xcb_ewmh_connection_t ewmh{};
  // Set once the EWMH replies have been read; tells the destructor that there is something to
  // wipe.
  bool ewmhReady = false;
  xcb_atom_t wmState = XCB_ATOM_NONE;
  xcb_atom_t wmChangeState = XCB_ATOM_NONE;
  xcb_atom_t gtkApplicationId = XCB_ATOM_NONE;
  // Whether the server can be asked for client pids (X-Resource 1.2). Without it windowOwners has
  // just the _NET_WM_PID property to go by.
  bool resourceClientIds = false;
  // Used for waiting until there is something to read; the reading itself is left to xcb.
  asio::posix::stream_descriptor descriptor;
  Diagnostics diagnostics;
};

// An unset or empty DISPLAY gives null without a diagnostic, while a display that is named but
// cannot be used is reported by connect().
std::shared_ptr<X11Display> X11Display::connectFromEnvironment(asio::io_context& context,
                                                               Diagnostics diagnostics) {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return nullptr;
  return connect(context, name, std::move(diagnostics));
}

// Waits for the server's replies on the calling thread. Any failure goes through `refuse`, which
// reports it and returns null, while `state` closes whatever was opened so far.
std::shared_ptr<X11Display> X11Display::connect(asio::io_context& context,
                                                const std::string& displayName,
                                                Diagnostics diagnostics) {
  // The diagnostics are copied rather than moved, because `refuse` below still calls them.
  auto state = std::make_unique<Connection>(context, diagnostics);
  auto refuse = [&](const std::string& why) -> std::shared_ptr<X11Display> {
    if (diagnostics) {
      diagnostics("could not use the X display " + displayName + " (" + why +
                  "); going on without a display");
    }
    return nullptr;
  };
  state->connection = xcb_connect(displayName.c_str(), &state->screenNumber);
  // xcb_connect reports failure through an error state, not a null pointer, and even a failed
  // connection has to be passed to xcb_disconnect, which ~Connection does.
  if (xcb_connection_has_error(state->connection) != 0) return refuse("no connection");
  // Sends the extension query now, so that xcb_get_extension_data further down finds the answer on
  // its way instead of starting a round trip of its own.
  xcb_prefetch_extension_data(state->connection, &xcb_res_id);

  // The atoms go out together and come back in one round trip.
  xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(state->connection, &state->ewmh);
  const auto wmStateCookie = askAtom(state->connection, "WM_STATE");
  const auto wmChangeStateCookie = askAtom(state->connection, "WM_CHANGE_STATE");
  const auto gtkApplicationIdCookie = askAtom(state->connection, "_GTK_APPLICATION_ID");
  state->wmState = atomOf(state->connection, wmStateCookie);
  state->wmChangeState = atomOf(state->connection, wmChangeStateCookie);
  state->gtkApplicationId = atomOf(state->connection, gtkApplicationIdCookie);
  if (cookies == nullptr || xcb_ewmh_init_atoms_replies(&state->ewmh, cookies, nullptr) == 0) {
    return refuse("its atoms could not be read");
  }
  state->ewmhReady = true;
  // The number comes from the display name: ":0.1" asks for screen 1, which a server with a single
  // screen does not have. It must be in range before it indexes `screens`.
  if (state->screenNumber < 0 || state->screenNumber >= state->ewmh.nb_screens) {
    return refuse("no such screen");
  }
  state->root = state->ewmh.screens[state->screenNumber]->root;

  // Client process ids need X-Resource 1.2.
  const xcb_query_extension_reply_t* resource =
      xcb_get_extension_data(state->connection, &xcb_res_id);
  // This data belongs to xcb's own cache and must not be freed, hence the plain pointer.
  if (resource != nullptr && resource->present != 0) {
    auto version = reply(xcb_res_query_version_reply, state->connection,
                         xcb_res_query_version(state->connection, 1, 2));
    // 1.2 and 2.0 pass, 1.1 does not. A failed version query leaves the flag false, and the
    // connection is used without client ids.
    state->resourceClientIds =
        version &&
        (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
  }

  // Changes of _NET_ACTIVE_WINDOW arrive as PropertyNotify on the root window.
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(state->connection, state->root, XCB_CW_EVENT_MASK, &mask);
  // The request above has no reply to wait for, so without a flush it could sit in xcb's buffer
  // while the main loop waits for events the server was not asked to send.
  xcb_flush(state->connection);
  if (xcb_connection_has_error(state->connection) != 0) return refuse("the connection broke");

  std::error_code error;
  state->descriptor.assign(xcb_get_file_descriptor(state->connection), error);
  if (error) return refuse("its connection cannot be watched: " + error.message());

  // watch() takes weak_from_this(), which is empty until a shared_ptr owns the object, so the
  // watching starts here and not in the constructor.
  std::shared_ptr<X11Display> display(new X11Display(std::move(state)));
  display->watch();
  return display;
}

X11Display::X11Display(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

// Defaulted here and not in the class, because destroying the unique_ptr needs the complete
// Connection type.
X11Display::~X11Display() = default;

asio::any_io_executor X11Display::executor() const {
  return connection_->descriptor.get_executor();
}

// Arms one wait for readable data; the handler arms the next. It holds a weak reference, so a
// pending wait does not keep the display alive.
void X11Display::watch() {
  connection_->descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                                     [weak = weak_from_this()](std::error_code error) {
                                       auto self = weak.lock();
                                       // An error here is usually the cancellation by checkLost or
                                       // ~Connection. Returning without watch() ends the chain of
                                       // waits. `self` also keeps the display alive while the
                                       // handler runs.
                                       if (!self || error || self->lost_) return;
                                       // Waiting again before reading: the descriptor reports edges
                                       // only, and data that arrives while the events are read must
                                       // not go unnoticed.
                                       self->watch();
                                       self->readEvents();
                                     });
}

// Empties xcb's event queue and calls the handler at most once per pass, however many changes of
// the active window the pass found. Reached from watch() and from the reads posted by
// scheduleEventRead.
void X11Display::readEvents() {
  // Cleared before anything else, so that questions the handler asks can schedule another read.
  eventReadScheduled_ = false;
  if (lost_) return;
  xcb_connection_t* c = connection_->connection;
  for (;;) {
    bool activeWindowChanged = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      // The top bit marks events sent by another client: 28 and 156 (28 | 0x80) are both
      // PropertyNotify.
      if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (change->window == connection_->root &&
            change->atom == connection_->ewmh._NET_ACTIVE_WINDOW) {
          activeWindowChanged = true;
        }
      }
      // Errors of requests without replies (a window that went away) land here too.
      std::free(event);
    }
    // xcb_poll_for_event returns null for an empty queue and for a broken connection alike, so the
    // two are told apart here, before the handler runs.
    if (checkLost()) return;
    if (!activeWindowChanged || !onActiveWindowChange_) return;
    // The handler's own requests may have queued further events inside xcb, where the
    // descriptor no longer shows them: read again until a pass finds no change.
    auto handler = onActiveWindowChange_;
    // Called through a copy, so a handler that installs another one does not destroy the function
    // it is running in.
    handler();
  }
}

// While xcb waits for a reply it also takes events off the socket and queues them, and the
// descriptor then shows nothing to wake watch(). The window questions therefore call this after
// their replies. The read is posted, not made here, so the handler does not run inside the
// caller's question; the flag folds several questions into one read.
void X11Display::scheduleEventRead() {
  if (eventReadScheduled_ || lost_) return;
  eventReadScheduled_ = true;
  asio::post(connection_->descriptor.get_executor(), [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->readEvents();
  });
}

// Returns whether the connection is gone and, the first time it is found so, stops the watching
// and reports it. The loss is final: the xcb connection stays allocated until destruction, but the
// questions return empty answers from then on.
bool X11Display::checkLost() {
  if (lost_) return true;
  if (xcb_connection_has_error(connection_->connection) == 0) return false;
  // Set before the diagnostics are called, so that a question asked from inside them returns at
  // once instead of reporting the loss again.
  lost_ = true;
  std::error_code ignored;
  connection_->descriptor.cancel(ignored);
  if (connection_->diagnostics) {
    connection_->diagnostics("lost the connection to the X display; going on without a display");
  }
  return true;
}

// The windows in the window manager's _NET_CLIENT_LIST. An empty answer may mean no windows, no
// such list or a lost connection.
std::vector<XWindow> X11Display::managedWindows() {
  if (checkLost()) return {};
  auto& ewmh = connection_->ewmh;
  xcb_ewmh_get_windows_reply_t list{};
  std::vector<XWindow> windows;
  if (xcb_ewmh_get_client_list_reply(
          &ewmh, xcb_ewmh_get_client_list(&ewmh, connection_->screenNumber), &list, nullptr) != 0) {
    // Copied because `list.windows` points into the reply that the wipe frees.
    windows.assign(list.windows, list.windows + list.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&list);
  }
  // Called for its effect: a connection that broke during the round trip is noted and reported
  // now. What was read until then is still returned.
  checkLost();
  scheduleEventRead();
  return windows;
}

std::optional<XWindow> X11Display::activeWindow() {
  if (checkLost()) return std::nullopt;
  auto& ewmh = connection_->ewmh;
  xcb_window_t window = XCB_WINDOW_NONE;
  const bool found = xcb_ewmh_get_active_window_reply(
                         &ewmh, xcb_ewmh_get_active_window(&ewmh, connection_->screenNumber),
                         &window, nullptr) != 0;
  checkLost();
  scheduleEventRead();
  // A window manager may write None into the property when no window is active; that is treated
  // like a missing property.
  if (!found || window == XCB_WINDOW_NONE) return std::nullopt;
  return window;
}

// Takes the window manager's list when one is running and has entries; otherwise searches the
// window tree for windows that carry WM_STATE or could be clients without it.
std::vector<XWindow> X11Display::clientWindows() {
  if (checkLost()) return {};
  xcb_connection_t* c = connection_->connection;
  auto& ewmh = connection_->ewmh;
  const xcb_atom_t wmState = connection_->wmState;
  auto carriesWmState = [&](xcb_get_property_cookie_t cookie) {
    auto answer = reply(xcb_get_property_reply, c, cookie);
    // A missing property is answered with type None, so an atom that is itself None must not count
    // as a match.
    return answer && wmState != XCB_ATOM_NONE && answer->type == wmState;
  };
  auto childrenOf = [&](xcb_query_tree_cookie_t cookie) {
    std::vector<XWindow> children;
    if (auto tree = reply(xcb_query_tree_reply, c, cookie)) {
      const xcb_window_t* first = xcb_query_tree_children(tree.get());
      children.assign(first, first + xcb_query_tree_children_length(tree.get()));
    }
    return children;
  };

  // While a window manager runs and lists what it manages, that list is every client
  // window that can be shown: one round trip, which also asks whether one runs (it holds
  // the root's substructure redirection).
  const auto listCookie = xcb_ewmh_get_client_list(&ewmh, connection_->screenNumber);
  const auto rootCookie = xcb_get_window_attributes(c, connection_->root);
  std::vector<XWindow> windows;
  xcb_ewmh_get_windows_reply_t list{};
  if (xcb_ewmh_get_client_list_reply(&ewmh, listCookie, &list, nullptr) != 0) {
    windows.assign(list.windows, list.windows + list.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&list);
  }
  const auto rootAttributes = reply(xcb_get_window_attributes_reply, c, rootCookie);
  // Just one client at a time may select SubstructureRedirect on a window, so this bit on the root
  // marks a running window manager.
  const bool windowManagerRuns = rootAttributes && (rootAttributes->all_event_masks &
                                                    XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
  // Both conditions are needed: the list can outlive the window manager that wrote it, and a
  // window manager without EWMH support writes none.
  if (windowManagerRuns && !windows.empty()) {
    checkLost();
    scheduleEventRead();
    return windows;
  }

  // Otherwise the tree, in three more round trips, each asking everything it can before the
  // first answer: the root's children; then each one's attributes, WM_STATE and children;
  // then WM_STATE of the children of mapped windows without it (frames, as reparenting
  // window managers that keep no list make them).
  const std::vector<XWindow> topLevel = childrenOf(xcb_query_tree(c, connection_->root));

  struct TopLevelCookies {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t wmState;
    xcb_query_tree_cookie_t tree;
  };
  std::vector<TopLevelCookies> topCookies;
  topCookies.reserve(topLevel.size());
  for (const XWindow window : topLevel) {
    // WM_STATE is asked for with length 0, since the reply's type alone shows whether it is there.
    topCookies.push_back({xcb_get_window_attributes(c, window),
                          xcb_get_property(c, 0, window, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                          xcb_query_tree(c, window)});
  }
  std::vector<XWindow> found;
  std::vector<xcb_get_property_cookie_t> insideCookies;
  std::vector<XWindow> inside;
  for (std::size_t i = 0; i < topLevel.size(); ++i) {
    auto attributes = reply(xcb_get_window_attributes_reply, c, topCookies[i].attributes);
    // The replies are all taken before any `continue`; xcb would hold on to an unclaimed one for
    // as long as the connection lives.
    const bool hasWmState = carriesWmState(topCookies[i].wmState);
    auto children = childrenOf(topCookies[i].tree);
    // Missing attributes mean the window went away after the tree was read. Override-redirect
    // windows (menus, tooltips) bypass the window manager, and input-only ones show nothing.
    if (!attributes || attributes->override_redirect != 0 ||
        attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) {
      continue;
    }
    // WM_STATE marks a client window even while it is unmapped, so an iconified one is found too,
    // and its children need no look.
    if (hasWmState) {
      found.push_back(topLevel[i]);
    } else if (attributes->map_state != XCB_MAP_STATE_UNMAPPED) {
      // Without WM_STATE a mapped window may be a client that no window manager marked, or a frame
      // around one. It is kept either way, and its children are asked as well.
      found.push_back(topLevel[i]);
      for (const XWindow child : children) {
        inside.push_back(child);
        insideCookies.push_back(
            xcb_get_property(c, 0, child, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0));
      }
    }
  }
  for (std::size_t i = 0; i < inside.size(); ++i) {
    if (carriesWmState(insideCookies[i])) found.push_back(inside[i]);
  }

  // Windows already listed keep their place and new ones follow once: a list of 5, 7 and a search
  // that found 7, 9 give 5, 7, 9.
  std::unordered_set<XWindow> listed(windows.begin(), windows.end());
  for (const XWindow window : found) {
    if (listed.insert(window).second) windows.push_back(window);
  }
  checkLost();
  scheduleEventRead();
  return windows;
}

// The answer has one entry per window, in the same order; an entry is empty where no pid could be
// found. The pid known to the server wins over the one the client wrote.
std::vector<std::optional<std::int32_t>> X11Display::windowOwners(
    const std::vector<XWindow>& windows) {
  std::vector<std::optional<std::int32_t>> owners(windows.size());
  if (checkLost() || windows.empty()) return owners;
  xcb_connection_t* c = connection_->connection;
  auto& ewmh = connection_->ewmh;

  // Every request goes out before the first answer is awaited: one round trip for all.
  struct Cookies {
    std::optional<xcb_res_query_client_ids_cookie_t> client;
    xcb_get_property_cookie_t pid;
    xcb_get_property_cookie_t machine;
  };
  std::vector<Cookies> cookies;
  cookies.reserve(windows.size());
  for (const XWindow window : windows) {
    // The machine name is read up to 64 units of four bytes, 256 bytes in all.
    Cookies asked{std::nullopt, xcb_ewmh_get_wm_pid(&ewmh, window),
                  xcb_get_property(c, 0, window, XCB_ATOM_WM_CLIENT_MACHINE,
                                   XCB_GET_PROPERTY_TYPE_ANY, 0, 64)};
    if (connection_->resourceClientIds) {
      // Any resource id stands for the client that created it, so the window's id is enough to ask
      // for that client's pid.
      const xcb_res_client_id_spec_t clientQuery{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
      asked.client = xcb_res_query_client_ids(c, 1, &clientQuery);
    }
    cookies.push_back(asked);
  }
  // Zero and values above INT32_MAX name no process: 4294967295 would turn into -1 in the cast.
  auto validPid = [](std::uint32_t pid) -> std::optional<std::int32_t> {
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) return std::nullopt;
    return static_cast<std::int32_t>(pid);
  };
  for (std::size_t i = 0; i < windows.size(); ++i) {
    // The server knows the pid of each local client from its socket; a window's
    // _NET_WM_PID is whatever its client wrote there (a pid of another namespace, or
    // anyone's).
    if (cookies[i].client) {
      if (auto answer = reply(xcb_res_query_client_ids_reply, c, *cookies[i].client)) {
        for (auto it = xcb_res_query_client_ids_ids_iterator(answer.get()); it.rem > 0;
             xcb_res_client_id_value_next(&it)) {
          const auto& [asked, length] = *it.data;
          if ((asked.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
              xcb_res_client_id_value_value_length(it.data) >= 1) {
            // If this pid is not valid the entry stays empty, and _NET_WM_PID below gets its
            // chance.
            owners[i] = validPid(*xcb_res_client_id_value_value(it.data));
            break;
          }
        }
      }
    }
    std::uint32_t pid = 0;
    xcb_generic_error_t* error = nullptr;
    const bool hasPid = xcb_ewmh_get_wm_pid_reply(&ewmh, cookies[i].pid, &pid, &error) != 0;
    std::free(error);
    auto machine = reply(xcb_get_property_reply, c, cookies[i].machine);
    // Tested after both replies were fetched, so that neither stays behind in xcb when the
    // server's pid already settled the matter.
    if (owners[i] || !hasPid) continue;
    // A pid that another machine's client claims names no process here.
    const bool local = !machine || machine->format != 8 ||
                       isLocalMachine(std::string_view(
                           static_cast<const char*>(xcb_get_property_value(machine.get())),
                           static_cast<std::size_t>(xcb_get_property_value_length(machine.get()))));
    // A window without WM_CLIENT_MACHINE has a reply of format 0 and counts as local, so its pid
    // is accepted.
    if (local) owners[i] = validPid(pid);
  }
  checkLost();
  scheduleEventRead();
  return owners;
}

// Empty when the property is missing, has no class part or has an empty one, and when the
// connection is lost.
std::optional<std::string> X11Display::windowClass(XWindow window) {
  if (checkLost()) return std::nullopt;
  xcb_connection_t* c = connection_->connection;
  xcb_icccm_get_wm_class_reply_t names{};
  xcb_generic_error_t* error = nullptr;
  std::optional<std::string> result;
  if (xcb_icccm_get_wm_class_reply(c, xcb_icccm_get_wm_class(c, window), &names, &error) != 0) {
    // The class follows the instance name; both are NUL-terminated inside the property.
    const char* end = reinterpret_cast<const char*>(xcb_get_property_value(names._reply)) +
                      xcb_get_property_value_length(names._reply);
    // In "xterm", NUL, "XTerm", NUL the class starts at byte 6 of 12. With the instance part alone
    // it would start at the end, where nothing may be read.
    if (names.class_name != nullptr && names.class_name < end) {
      // The length is bounded by the property's end, since a client may leave out the last NUL.
      std::string_view text(names.class_name, strnlen(names.class_name, end - names.class_name));
      if (!text.empty()) {
        // The property is Latin-1 by convention, but clients also write UTF-8. Valid UTF-8 is kept
        // as it is and anything else is converted, so the result is UTF-8 either way.
        result = UnicodeText::isValidUTF8(text) ? std::string(text) : latin1ToUTF8(text);
      }
    }
    xcb_icccm_get_wm_class_reply_wipe(&names);
  }
  std::free(error);
  checkLost();
  scheduleEventRead();
  return result;
}

// Sends its three requests before reading an answer, so they share one round trip. The hints are
// independent: one that is missing or unusable stays empty without affecting the others.
X11Display::ApplicationHints X11Display::applicationHints(XWindow window) {
  ApplicationHints hints;
  if (checkLost()) return hints;
  xcb_connection_t* c = connection_->connection;
  const auto classCookie = xcb_icccm_get_wm_class(c, window);
  // An application id is a D-Bus name: 255 bytes at most.
  const auto idCookie = xcb_get_property(c, 0, window, connection_->gtkApplicationId,
                                         XCB_GET_PROPERTY_TYPE_ANY, 0, 256 / 4);
  const auto transientCookie = xcb_icccm_get_wm_transient_for(c, window);
  xcb_icccm_get_wm_class_reply_t names{};
  xcb_generic_error_t* error = nullptr;
  if (xcb_icccm_get_wm_class_reply(c, classCookie, &names, &error) != 0) {
    const char* end = reinterpret_cast<const char*>(xcb_get_property_value(names._reply)) +
                      xcb_get_property_value_length(names._reply);
    // Applies the same bounds and encoding rules as windowClass to either part of WM_CLASS.
    auto text = [&](const char* part) -> std::optional<std::string> {
      if (part == nullptr || part >= end) return std::nullopt;
      std::string_view value(part, strnlen(part, end - part));
      if (value.empty()) return std::nullopt;
      return UnicodeText::isValidUTF8(value) ? std::string(value) : latin1ToUTF8(value);
    };
    hints.instance = text(names.instance_name);
    hints.className = text(names.class_name);
    xcb_icccm_get_wm_class_reply_wipe(&names);
  }
  std::free(error);
  if (auto id = reply(xcb_get_property_reply, c, idCookie)) {
    if (id->format == 8) {
      std::string_view value(static_cast<const char*>(xcb_get_property_value(id.get())),
                             xcb_get_property_value_length(id.get()));
      value = value.substr(0, value.find('\0'));
      // Unlike the class, an id that is not valid UTF-8 is dropped, not converted.
      if (!value.empty() && UnicodeText::isValidUTF8(value)) hints.gtkApplicationId = value;
    }
  }
  xcb_window_t owner = XCB_WINDOW_NONE;
  xcb_generic_error_t* transientError = nullptr;
  // A window that names itself as its owner is treated as having none; following transientFor from
  // it would lead back to the same window.
  if (xcb_icccm_get_wm_transient_for_reply(c, transientCookie, &owner, &transientError) != 0 &&
      owner != XCB_WINDOW_NONE && owner != window) {
    hints.transientFor = owner;
  }
  std::free(transientError);
  checkLost();
  scheduleEventRead();
  return hints;
}

// One answer per window, in order; false for windows that are gone and for all of them once the
// connection is lost. What counts as shown depends on whether a window manager runs.
std::vector<bool> X11Display::windowsShown(const std::vector<XWindow>& windows) {
  std::vector<bool> shown(windows.size(), false);
  if (checkLost() || windows.empty()) return shown;
  xcb_connection_t* c = connection_->connection;
  auto& ewmh = connection_->ewmh;
  struct Cookies {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t wmState;
    xcb_get_property_cookie_t netWmState;
  };
  // A window manager selects SubstructureRedirect on the root window; the root's
  // attributes give the union of every client's event masks.
  const auto rootCookie = xcb_get_window_attributes(c, connection_->root);
  std::vector<Cookies> cookies;
  cookies.reserve(windows.size());
  for (const XWindow window : windows) {
    // WM_STATE holds two 32-bit values, the state and an icon window; the state comes first and is
    // the one read below.
    cookies.push_back(
        {xcb_get_window_attributes(c, window),
         xcb_get_property(c, 0, window, connection_->wmState, connection_->wmState, 0, 2),
         xcb_ewmh_get_wm_state(&ewmh, window)});
  }
  const auto rootAttributes = reply(xcb_get_window_attributes_reply, c, rootCookie);
  const bool windowManagerRuns = rootAttributes && (rootAttributes->all_event_masks &
                                                    XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    auto attributes = reply(xcb_get_window_attributes_reply, c, cookies[i].attributes);
    auto wmState = reply(xcb_get_property_reply, c, cookies[i].wmState);
    xcb_ewmh_get_atoms_reply_t states{};
    xcb_generic_error_t* error = nullptr;
    const bool hasStates =
        xcb_ewmh_get_wm_state_reply(&ewmh, cookies[i].netWmState, &states, &error) != 0;
    std::free(error);
    if (!windowManagerRuns) {
      // Without a window manager the state properties may be left over from an earlier one, so the
      // server's own view decides: viewable means that the window and all its ancestors are
      // mapped.
      shown[i] = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      // This branch skips the wipe further down, so it has to free the atoms itself.
      if (hasStates) xcb_ewmh_get_atoms_reply_wipe(&states);
      continue;
    }
    // Under a window manager a mapped window inside an unmapped frame still counts as shown; being
    // hidden is read from the two state properties instead.
    bool isShown = attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    // A missing property has format 0 and no bytes, so this test also guards the read; the map
    // state then stands.
    if (wmState && wmState->format == 32 && xcb_get_property_value_length(wmState.get()) >= 4) {
      const auto state = *static_cast<const std::uint32_t*>(xcb_get_property_value(wmState.get()));
      if (state == XCB_ICCCM_WM_STATE_ICONIC) isShown = false;
    }
    if (hasStates) {
      for (std::uint32_t k = 0; k < states.atoms_len; ++k) {
        if (states.atoms[k] == ewmh._NET_WM_STATE_HIDDEN) isShown = false;
      }
      xcb_ewmh_get_atoms_reply_wipe(&states);
    }
    shown[i] = isShown;
  }
  checkLost();
  scheduleEventRead();
  return shown;
}

// Asks the window manager to iconify the windows, as ICCCM lays down, and returns how many
// requests went out, not how many windows were iconified: the window manager may ignore them, and
// no reply is awaited.
std::size_t X11Display::iconify(const std::vector<XWindow>& windows) {
  if (checkLost() || windows.empty() || connection_->wmChangeState == XCB_ATOM_NONE) return 0;
  xcb_connection_t* c = connection_->connection;
  for (const XWindow window : windows) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = connection_->wmChangeState;
    message.data.data32[0] = XCB_ICCCM_WM_STATE_ICONIC;
    static_assert(sizeof message == 32, "X events are 32 bytes");
    // Sent to the root with these masks, the message reaches the window manager, which selects
    // SubstructureRedirect there; `message.window` says which window is meant.
    xcb_send_event(c, 0, connection_->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
  }
  // With no reply to wait for, the messages would otherwise stay in xcb's buffer.
  xcb_flush(c);
  if (checkLost()) return 0;
  return windows.size();
}

// Replaces the earlier handler; an empty one turns the reports off. Changes read while there is no
// handler are dropped, not saved for the next one.
void X11Display::onActiveWindowChange(std::function<void()> handler) {
  onActiveWindowChange_ = std::move(handler);
}

}  // namespace adapter
