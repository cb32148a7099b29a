// Test display: Xvfb and openbox as child processes, a probing xcb client, the test X client.
#include "mac_adapter/platform/linux/display/x11_server_testing.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "mac_adapter/platform/linux/bundles/bundle_layout_testing.h"

namespace adapter::testing {

namespace {

// Runs a private X display for tests and drives real windows on it. X11Server starts Xvfb, learns
// its display number, starts openbox on it and returns from its constructor only once a window
// manager has announced itself. TestClient then launches a program on that display and takes the
// process id and window ids from the line it prints, while DisplayProbe is a separate xcb
// connection that reads and changes window state. Requests are asynchronous, so the code sends one
// and then polls through waitFor until the effect is visible. watchRoot has to come before
// nextActiveWindowChange, which otherwise has no property events to receive.
constexpr auto startTimeout = std::chrono::seconds(20);

// Walks PATH in order and returns the first executable match, as a full path. The fallback folders
// apply only when PATH is unset; a PATH that is set but empty finds nothing.
std::optional<std::string> findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::string candidate = folder + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace

// --- X11Server ---------------------------------------------------------------------------

bool X11Server::available() { return findProgram("Xvfb") && findProgram("openbox"); }

// Unset, empty and exactly "false" count as no; any other value counts as yes, so "true", "1" and
// even "0" all give true.
bool X11Server::mustRun() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0' && std::string_view(ci) != "false";
}

std::string X11Server::testClientPath() { return X11_TEST_CLIENT_BINARY; }

X11Server::X11Server() {
  const auto xvfb = findProgram("Xvfb");
  const auto openbox = findProgram("openbox");
  if (!xvfb || !openbox) throw std::runtime_error("Xvfb or openbox is not installed");

  // Xvfb writes the number of the display it chose to descriptor 3 once it accepts clients.
  int numberPipe[2];
  // Close-on-exec keeps stray copies of both ends out of child processes. The parent also closes
  // its write end after the launch, so that read reports end of file if Xvfb dies, instead of
  // waiting out the timeout.
  if (pipe2(numberPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  ChildProcess::Options serverOptions;
  serverOptions.stdinPath = "/dev/null";
  serverOptions.discardOutput = true;
  serverOptions.descriptor3 = numberPipe[1];
  // With -displayfd the server picks a free display itself, so parallel runs do not collide.
  // -noreset keeps its state when the last client disconnects.
  server_.emplace(std::vector<std::string>{*xvfb, "-displayfd", "3", "-screen", "0", "1280x1024x24",
                                           "-nolisten", "tcp", "-noreset"},
                  serverOptions);
  ::close(numberPipe[1]);
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + startTimeout;
  // The number may arrive in pieces, so only the newline marks it as complete: "9" followed by
  // "9\n" gives "99\n", and display_ becomes ":99".
  while (number.find('\n') == std::string::npos) {
    // The time left is computed anew on each pass, so several short reads together still stay
    // within the one deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fd{numberPipe[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[32];
    const ssize_t count = ::read(numberPipe[0], buffer, sizeof buffer);
    if (count <= 0) break;
    number.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(numberPipe[0]);
  // One test covers timeout, poll failure and early end of file, since each leaves the loop
  // without a newline.
  if (number.find('\n') == std::string::npos) {
    server_->stop(SIGKILL);
    throw std::runtime_error("Xvfb did not report its display");
  }
  display_ = ':';
  display_.append(number, 0, number.find('\n'));

  ChildProcess::Options managerOptions;
  managerOptions.stdinPath = "/dev/null";
  managerOptions.discardOutput = true;
  managerOptions.environment = {environment()};
  windowManager_.emplace(std::vector<std::string>{*openbox, "--sm-disable"}, managerOptions);
  // openbox announces itself with _NET_SUPPORTING_WM_CHECK on the root window.
  DisplayProbe probe(display_);
  // An openbox that exits also ends the wait, so a failed start is noticed at once rather than
  // after the full timeout. The second hasExited check then tells that case from success.
  if (!probe.waitFor([&] { return windowManager_->hasExited() || probe.hasWindowManager(); },
                     startTimeout) ||
      windowManager_->hasExited()) {
    // The destructor does not run when the constructor throws, so this branch stops both children
    // itself.
    windowManager_->stop(SIGKILL);
    server_->stop(SIGKILL);
    throw std::runtime_error("openbox did not start managing the display");
  }
}

// The window manager goes first, while its display still exists, so it can shut down in an orderly
// way.
X11Server::~X11Server() {
  windowManager_->stop(SIGTERM);
  server_->stop(SIGTERM);
}

// The server dies first and without warning, so its clients see their connections break, as they
// would in a crash.
void X11Server::kill() {
  server_->stop(SIGKILL);
  windowManager_->stop(SIGKILL);
  windowManagerRuns_ = false;
}

// Leaves the server and its windows up, which gives a display with no window manager. Properties
// that the manager does not remove on exit stay readable.
void X11Server::stopWindowManager() {
  windowManager_->stop(SIGTERM);
  windowManagerRuns_ = false;
}

// --- DisplayProbe ------------------------------------------------------------------------

struct DisplayProbe::State {
  xcb_connection_t* connection = nullptr;
  xcb_ewmh_connection_t ewmh{};
  xcb_window_t root = XCB_WINDOW_NONE;
  // WM_STATE belongs to ICCCM and is not among the atoms that the EWMH setup fetches, so the
  // constructor interns it separately.
  xcb_atom_t wmState = XCB_ATOM_NONE;
  xcb_atom_t nudge = XCB_ATOM_NONE;
};

DisplayProbe::DisplayProbe(const std::string& display) : state_(std::make_unique<State>()) {
  state_->connection = xcb_connect(display.c_str(), nullptr);
  // xcb_connect reports failure through the connection's error state, not through a null pointer,
  // and even a failed connection has to be passed to xcb_disconnect. The atoms are requested only
  // if the connection works.
  if (xcb_connection_has_error(state_->connection) != 0 ||
      xcb_ewmh_init_atoms_replies(
          &state_->ewmh, xcb_ewmh_init_atoms(state_->connection, &state_->ewmh), nullptr) == 0) {
    xcb_disconnect(state_->connection);
    throw std::runtime_error("cannot connect to the display " + display);
  }
  // Only the first screen is used; the EWMH calls below pass screen number 0 to match.
  state_->root = state_->ewmh.screens[0]->root;
  auto intern = [&](std::string_view name) {
    // The 0 asks the server to create the atom if it does not exist yet, so the lookup works
    // before any window manager has used the name. A failed request yields XCB_ATOM_NONE.
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(state_->connection,
                              xcb_intern_atom(state_->connection, 0,
                                              static_cast<std::uint16_t>(name.size()), name.data()),
                              nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
  };
  state_->wmState = intern("WM_STATE");
  state_->nudge = intern("_TEST_PROBE_NUDGE");
}

DisplayProbe::~DisplayProbe() {
  xcb_ewmh_connection_wipe(&state_->ewmh);
  xcb_disconnect(state_->connection);
}

void DisplayProbe::pause() {
  nudgeWindowManager();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void DisplayProbe::nudgeWindowManager() {
  // openbox sometimes leaves a request it has already read from the server unhandled until
  // another event reaches it. A client message that only the window manager receives (it
  // holds the root's substructure redirection) wakes it without disturbing anyone else.
  xcb_client_message_event_t message{};
  // The event was zero-filled above, so its unused data words carry no leftover memory. Format 32
  // declares them as 32-bit values.
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = state_->root;
  message.type = state_->nudge;
  xcb_send_event(state_->connection, 0, state_->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(state_->connection);
}

void DisplayProbe::activate(std::uint32_t window) {
  // Source 2 (a pager) is obeyed without focus-stealing checks.
  xcb_ewmh_request_change_active_window(&state_->ewmh, 0, window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                        XCB_CURRENT_TIME, XCB_WINDOW_NONE);
  xcb_flush(state_->connection);
}

// Writes the root property directly instead of asking the window manager, as activate does. A
// running manager may overwrite it at its next focus change.
void DisplayProbe::setActiveNone() {
  xcb_ewmh_set_active_window(&state_->ewmh, 0, XCB_WINDOW_NONE);
  xcb_flush(state_->connection);
}

// A missing property, a failed request and a stored None all give XCB_WINDOW_NONE, so
// waitForActive with that value accepts any of them.
std::uint32_t DisplayProbe::activeWindow() {
  xcb_window_t window = XCB_WINDOW_NONE;
  if (xcb_ewmh_get_active_window_reply(&state_->ewmh, xcb_ewmh_get_active_window(&state_->ewmh, 0),
                                       &window, nullptr) == 0) {
    return XCB_WINDOW_NONE;
  }
  return window;
}

bool DisplayProbe::isIconic(std::uint32_t window) {
  // The length 2 counts 32-bit units, so up to 8 bytes are read. The state is the first word,
  // hence the check for at least 4 bytes; a window without the property replies with format 0 and
  // counts as not iconic.
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      state_->connection,
      xcb_get_property(state_->connection, 0, window, state_->wmState, state_->wmState, 0, 2),
      nullptr);
  bool iconic = false;
  if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
    iconic =
        *static_cast<std::uint32_t*>(xcb_get_property_value(reply)) == XCB_ICCCM_WM_STATE_ICONIC;
  }
  std::free(reply);
  return iconic;
}

// Viewable means that the window and all its ancestors are mapped, so a mapped window inside an
// unmapped frame gives false. A destroyed window yields no reply and also gives false.
bool DisplayProbe::isViewable(std::uint32_t window) {
  xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
      state_->connection, xcb_get_window_attributes(state_->connection, window), nullptr);
  const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(reply);
  return viewable;
}

std::vector<std::uint32_t> DisplayProbe::managedWindows() {
  xcb_ewmh_get_windows_reply_t list{};
  std::vector<std::uint32_t> windows;
  if (xcb_ewmh_get_client_list_reply(&state_->ewmh, xcb_ewmh_get_client_list(&state_->ewmh, 0),
                                     &list, nullptr) != 0) {
    // The ids lie inside the reply's memory, so they are copied out before the wipe frees it. A
    // failed request looks the same as an empty list.
    windows.assign(list.windows, list.windows + list.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&list);
  }
  return windows;
}

bool DisplayProbe::hasWindowManager() {
  xcb_window_t check = XCB_WINDOW_NONE;
  return xcb_ewmh_get_supporting_wm_check_reply(
             &state_->ewmh, xcb_ewmh_get_supporting_wm_check(&state_->ewmh, state_->root), &check,
             nullptr) != 0 &&
         check != XCB_WINDOW_NONE;
}

// Tests the manager with a scratch window: it must enter the client list and, once destroyed,
// leave it again. Waiting for the removal keeps the scratch id out of lists read later.
bool DisplayProbe::windowManagerManagesWindows(std::chrono::milliseconds timeout) {
  xcb_connection_t* c = state_->connection;
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, state_->root, 0, 0, 10, 10, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool managed = false;
  while (!managed && std::chrono::steady_clock::now() < deadline) {
    // A map request that arrives while the manager is still starting may be dropped.
    xcb_map_window(c, window);
    xcb_flush(c);
    // Each attempt waits up to 250 ms before the window is mapped again, so a timeout of 1000 ms
    // allows about four attempts.
    managed = waitFor([&] { return isManaged(window); }, std::chrono::milliseconds(250));
  }
  xcb_destroy_window(c, window);
  xcb_flush(c);
  return managed && waitFor([&] { return !isManaged(window); });
}

bool DisplayProbe::isManaged(std::uint32_t window) {
  const auto managed = managedWindows();
  return std::find(managed.begin(), managed.end(), window) != managed.end();
}

bool DisplayProbe::waitForActive(std::uint32_t window) {
  return waitFor([&] { return activeWindow() == window; });
}

// Succeeds when every given window is listed; order and extra windows do not matter, and an empty
// request succeeds at once. The list is fetched once per poll, so all ids are checked against the
// same snapshot.
bool DisplayProbe::waitForManaged(const std::vector<std::uint32_t>& windows) {
  return waitFor([&] {
    const auto managed = managedWindows();
    return std::all_of(windows.begin(), windows.end(), [&](std::uint32_t window) {
      return std::find(managed.begin(), managed.end(), window) != managed.end();
    });
  });
}

void DisplayProbe::watchRoot() {
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(state_->connection, state_->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(state_->connection);
}

// Blocks until the property changes, and returns nothing once the connection has broken. The value
// is read after the event, so two quick changes may both report the later window.
std::optional<std::uint32_t> DisplayProbe::nextActiveWindowChange() {
  while (xcb_generic_event_t* event = xcb_wait_for_event(state_->connection)) {
    bool changed = false;
    // The top bit marks events made by another client with SendEvent; masking it off lets 156 (28
    // + 128) match PropertyNotify, 28, as well.
    if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
      const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
      changed = change->window == state_->root && change->atom == state_->ewmh._NET_ACTIVE_WINDOW;
    }
    std::free(event);
    if (changed) return activeWindow();
  }
  return std::nullopt;
}

// Cuts the socket but keeps the connection object, so a nextActiveWindowChange blocked in another
// thread wakes and returns nothing. The destructor still has to free the connection.
void DisplayProbe::shutDown() {
  ::shutdown(xcb_get_file_descriptor(state_->connection), SHUT_RDWR);
}

// --- TestClient --------------------------------------------------------------------------

namespace {

std::vector<std::string> clientArguments(const std::string& program,
                                         const TestClient::Options& options) {
  // The wrapper's words come before the program, so the wrapper is what gets launched and it
  // receives the program with its flags as arguments. With no wrapper, the program itself comes
  // first.
  std::vector<std::string> argv = options.wrapper;
  argv.insert(argv.end(), {program, "--class", options.className, "--instance", options.instance,
                           "--title", options.title, "--windows", std::to_string(options.windows)});
  if (!options.setPid) argv.push_back("--no-pid");
  if (options.transientDialog) argv.push_back("--transient-dialog");
  if (!options.setClass) argv.push_back("--no-class");
  if (options.keepShown) argv.push_back("--keep-shown");
  if (options.stalledRoot) argv.push_back("--stalled-root");
  if (!options.dialogClass.empty())
    argv.insert(argv.end(), {"--dialog-class", options.dialogClass});
  if (!options.machine.empty()) argv.insert(argv.end(), {"--machine", options.machine});
  if (!options.gtkApplicationId.empty()) {
    argv.insert(argv.end(), {"--gtk-application-id", options.gtkApplicationId});
  }
  if (options.claimedPid) {
    argv.insert(argv.end(), {"--claim-pid", std::to_string(*options.claimedPid)});
  }
  return argv;
}

ChildProcess::Options onDisplay(const X11Server& server, const TestClient::Options& client) {
  ChildProcess::Options options;
  options.environment = {server.environment()};
  options.environment.insert(options.environment.end(), client.environment.begin(),
                             client.environment.end());
  return options;
}

}  // namespace

TestClient::TestClient(const X11Server& server, const std::string& program, const Options& options)
    : process_(clientArguments(program, options), onDisplay(server, options)) {
  DisplayProbe probe(server.display());
  std::vector<std::string> lines;
  probe.waitFor(
      [&] {
        lines = process_.readLines(1, std::chrono::milliseconds(20));
        return !lines.empty();
      },
      startTimeout);
  // The expected line is "ready", the process id, then the window ids in decimal: "ready 4242
  // 2097153 2097154" sets pid_ to 4242 and stores two windows. No line at all leaves the first
  // word empty and fails the check below.
  std::istringstream words(lines.empty() ? std::string() : lines.front());
  std::string ready;
  words >> ready >> pid_;
  std::uint32_t window = 0;
  while (words >> window) windows_.push_back(window);
  if (ready != "ready" || windows_.size() != static_cast<std::size_t>(options.windows)) {
    // Closing stdin and waiting briefly for the exit collects the client's error output for the
    // exception's message.
    process_.closeStdin();
    const auto exit = process_.waitForExit(std::chrono::seconds(1));
    throw std::runtime_error("the test client did not map its windows: " + exit.err);
  }
  // Without a window manager nothing would fill the client list, so the wait is skipped then.
  if (server.windowManagerRuns() && !probe.waitForManaged(windows_)) {
    throw std::runtime_error("the window manager did not manage the test client's windows");
  }
}

// Only sends the command and returns at once; exit also closes stdin and waits for the process to
// end.
void TestClient::requestExit() { process_.write("exit\n"); }

void TestClient::requestWithdraw() { process_.write("withdraw\n"); }

void TestClient::exit() {
  requestExit();
  process_.closeStdin();
  process_.waitForExit();
}

// Builds a bundle around a copy of the test client and returns the executable's path, which for
// the name "Foo" ends in "/Contents/MacOS/Foo". The bundle id is placed in the XML unescaped, so
// it must not contain markup characters.
std::string installTestClientBundle(const std::string& parent, const std::string& name,
                                    const std::string& bundleId) {
  const auto bundle = BundleLayout::makeBundle(
      parent, name + ".app", "<key>CFBundleIdentifier</key><string>" + bundleId + "</string>");
  const auto executable = bundle + "/Contents/MacOS/" + name;
  BundleLayout::makeDirectories(bundle + "/Contents/MacOS");
  std::filesystem::copy_file(X11Server::testClientPath(), executable,
                             std::filesystem::copy_options::overwrite_existing);
  // Replaces the whole mode with owner-only read, write and execute, whatever the copied file had.
  std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
  return executable;
}

}  // namespace adapter::testing
