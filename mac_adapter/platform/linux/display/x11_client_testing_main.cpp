// x11-test-client: a test-only X client that maps windows with a class, a title and a pid.
//
//   x11-test-client [--class NAME] [--instance NAME] [--title TEXT] [--windows N] [--no-pid]
//                   [--no-class] [--keep-shown] [--machine NAME] [--claim-pid N]
//                   [--gtk-application-id ID] [--dialog-class NAME] [--transient-dialog]
//                   [--stalled-root]
//
// Once every window is mapped it prints "ready", its pid and the window ids (decimal) on one
// line.
// It exits on the line "exit" or at end of standard input; on the line "withdraw" it unmaps
// its windows, as an application closing them to the tray does. --no-pid leaves _NET_WM_PID
// unset, --no-class leaves WM_CLASS unset, and --keep-shown makes an application that will
// not hide: it maps a window again whenever the window manager iconifies it. That leaves a
// moment in which the window is iconic, and a check of the hidden state may fall into it;
// so the windows are also typed as splash screens, which openbox never iconifies.
// --machine sets WM_CLIENT_MACHINE and --claim-pid puts another pid in _NET_WM_PID, as a
// client running on another machine or in another pid namespace would, or any impostor.
// --instance sets WM_CLASS's instance part (x11-test-client unless given), and
// --gtk-application-id sets _GTK_APPLICATION_ID, as a GTK application registered under
// that id does. --dialog-class gives the last window that class and no application id, as
// an application's dialog has; --transient-dialog makes the last window a dialog of the
// first (WM_TRANSIENT_FOR, the dialog window type), as a modal dialog is. --stalled-root moves the
// client, once connected, into a root folder of its own whose `.flatpak-info` is a FUSE file nobody
// answers for: any open of /proc/<pid>/root/.flatpak-info waits until the client exits. Where that
// cannot be set up (no /dev/fuse, no namespaces) it writes "no stalled root: <why>" to standard
// error and exits with status 3.
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "mac_adapter/platform/linux/stalled_root_entry_testing.h"

namespace {

struct Options {
  std::string className = "TestClient";
  std::string instance = "x11-test-client";
  std::string gtkApplicationId;
  std::string dialogClass;
  std::string title = "Test client";
  int windows = 1;
  bool setPid = true;
  bool setClass = true;
  bool keepShown = false;
  bool stalledRoot = false;
  bool transientDialog = false;
  std::string machine;
  std::uint32_t pid = static_cast<std::uint32_t>(getpid());
};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "x11-test-client: %s\n", what);
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail("missing value");
      return argv[++i];
    };
    if (argument == "--class") {
      options.className = value();
    } else if (argument == "--instance") {
      options.instance = value();
    } else if (argument == "--gtk-application-id") {
      options.gtkApplicationId = value();
    } else if (argument == "--title") {
      options.title = value();
    } else if (argument == "--windows") {
      options.windows = std::atoi(value().c_str());
      if (options.windows < 1 || options.windows > 16) fail("bad window count");
    } else if (argument == "--no-pid") {
      options.setPid = false;
    } else if (argument == "--no-class") {
      options.setClass = false;
    } else if (argument == "--keep-shown") {
      options.keepShown = true;
    } else if (argument == "--dialog-class") {
      options.dialogClass = value();
    } else if (argument == "--transient-dialog") {
      options.transientDialog = true;
    } else if (argument == "--stalled-root") {
      options.stalledRoot = true;
    } else if (argument == "--machine") {
      options.machine = value();
    } else if (argument == "--claim-pid") {
      options.pid = static_cast<std::uint32_t>(std::strtoul(value().c_str(), nullptr, 10));
    } else {
      fail("unknown argument");
    }
  }
  return options;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  if (reply == nullptr) fail("cannot intern an atom");
  const xcb_atom_t result = reply->atom;
  std::free(reply);
  return result;
}

bool isIconic(xcb_connection_t* c, xcb_window_t window, xcb_atom_t wmState) {
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, wmState, wmState, 0, 2), nullptr);
  bool iconic = false;
  if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
    iconic =
        *static_cast<std::uint32_t*>(xcb_get_property_value(reply)) == XCB_ICCCM_WM_STATE_ICONIC;
  }
  std::free(reply);
  return iconic;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c) != 0) fail("cannot connect to the display");
  if (options.stalledRoot) {
    if (const std::string why = adapter::testing::enterStalledRoot(); !why.empty()) {
      std::fprintf(stderr, "no stalled root: %s\n", why.c_str());
      std::_Exit(3);
    }
  }
  xcb_ewmh_connection_t ewmh{};
  if (xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(c, &ewmh), nullptr) == 0) {
    fail("cannot read the EWMH atoms");
  }
  const xcb_screen_t* screen = ewmh.screens[screenNumber];
  const xcb_atom_t wmState = atom(c, "WM_STATE");
  const xcb_atom_t gtkApplicationId = atom(c, "_GTK_APPLICATION_ID");

  std::vector<xcb_window_t> windows;
  // WM_CLASS is the instance name and the class, each ending in NUL.
  const std::string wmClass =
      options.instance + std::string(1, '\0') + options.className + std::string(1, '\0');
  for (int i = 0; i < options.windows; ++i) {
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {
        screen->white_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 20 * i, 20 * i, 240, 160, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const std::string title =
        options.windows > 1 ? options.title + " " + std::to_string(i + 1) : options.title;
    xcb_icccm_set_wm_name(c, window, XCB_ATOM_STRING, 8, title.size(), title.data());
    xcb_ewmh_set_wm_name(&ewmh, window, title.size(), title.data());
    const bool dialog = !options.dialogClass.empty() && i + 1 == options.windows;
    const std::string dialogWMClass =
        options.instance + std::string(1, '\0') + options.dialogClass + std::string(1, '\0');
    const std::string& windowClass = dialog ? dialogWMClass : wmClass;
    if (options.setClass) {
      xcb_icccm_set_wm_class(c, window, windowClass.size(), windowClass.data());
    }
    if (options.setPid) xcb_ewmh_set_wm_pid(&ewmh, window, options.pid);
    if (!options.gtkApplicationId.empty() && !dialog) {
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, gtkApplicationId, ewmh.UTF8_STRING, 8,
                          options.gtkApplicationId.size(), options.gtkApplicationId.data());
    }
    if (!options.machine.empty()) {
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLIENT_MACHINE,
                          XCB_ATOM_STRING, 8, options.machine.size(), options.machine.data());
    }
    if (options.keepShown) {
      xcb_ewmh_set_wm_window_type(&ewmh, window, 1, &ewmh._NET_WM_WINDOW_TYPE_SPLASH);
    }
    if (options.transientDialog && i > 0 && i + 1 == options.windows) {
      xcb_icccm_set_wm_transient_for(c, window, windows.front());
      xcb_ewmh_set_wm_window_type(&ewmh, window, 1, &ewmh._NET_WM_WINDOW_TYPE_DIALOG);
    }
    xcb_map_window(c, window);
    windows.push_back(window);
  }
  xcb_flush(c);

  std::set<xcb_window_t> unmappedYet(windows.begin(), windows.end());
  bool announced = false;
  std::string input;
  for (;;) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      const int type = event->response_type & 0x7f;
      if (type == XCB_MAP_NOTIFY) {
        unmappedYet.erase(reinterpret_cast<xcb_map_notify_event_t*>(event)->window);
      } else if (type == XCB_PROPERTY_NOTIFY && options.keepShown) {
        const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
        // Mapping an iconic window asks the window manager to show it again.
        if (change->atom == wmState && isIconic(c, change->window, wmState)) {
          xcb_map_window(c, change->window);
          xcb_flush(c);
        }
      }
      std::free(event);
    }
    if (xcb_connection_has_error(c) != 0) return 1;
    if (!announced && unmappedYet.empty()) {
      announced = true;
      std::printf("ready %d", static_cast<int>(getpid()));
      for (const xcb_window_t window : windows) std::printf(" %u", window);
      std::printf("\n");
      std::fflush(stdout);
    }

    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) {
      char buffer[256];
      const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
      if (count <= 0) break;
      input.append(buffer, static_cast<std::size_t>(count));
      bool exitAsked = false;
      for (std::size_t end; (end = input.find('\n')) != std::string::npos;) {
        const std::string line = input.substr(0, end);
        input.erase(0, end + 1);
        if (line == "exit") exitAsked = true;
        if (line == "withdraw") {
          for (const xcb_window_t window : windows) xcb_unmap_window(c, window);
          xcb_flush(c);
        }
      }
      if (exitAsked) break;
    }
  }
  xcb_ewmh_connection_wipe(&ewmh);
  xcb_disconnect(c);
  return 0;
}
