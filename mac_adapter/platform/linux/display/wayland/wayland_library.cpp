// WaylandLibrary: dlopen of libwayland-client and its functions bound once.
#include "mac_adapter/platform/linux/display/wayland/wayland_library.h"

#include "mac_adapter/platform/linux/shared_library.h"

namespace adapter {

namespace {

struct Loaded {
  WaylandLibrary library;
  bool ready = false;
  std::string reason;
};

Loaded loadLibrary() {
  Loaded loaded;
  auto shared = SharedLibrary::open("libwayland-client.so.0", loaded.reason);
  if (!shared) return loaded;
  WaylandLibrary& l = loaded.library;
  const bool bound = shared->bind("wl_display_connect_to_fd", l.displayConnectToFd) &&
                     shared->bind("wl_display_disconnect", l.displayDisconnect) &&
                     shared->bind("wl_display_get_fd", l.displayGetFd) &&
                     shared->bind("wl_display_roundtrip", l.displayRoundtrip) &&
                     shared->bind("wl_display_dispatch_pending", l.displayDispatchPending) &&
                     shared->bind("wl_display_prepare_read", l.displayPrepareRead) &&
                     shared->bind("wl_display_read_events", l.displayReadEvents) &&
                     shared->bind("wl_display_cancel_read", l.displayCancelRead) &&
                     shared->bind("wl_display_flush", l.displayFlush) &&
                     shared->bind("wl_display_get_error", l.displayGetError) &&
                     shared->bind("wl_proxy_marshal_array_flags", l.proxyMarshalArrayFlags) &&
                     shared->bind("wl_proxy_add_listener", l.proxyAddListener) &&
                     shared->bind("wl_proxy_destroy", l.proxyDestroy);
  if (!bound) {
    loaded.reason = "libwayland-client.so.0 is older than 1.20";
    return loaded;
  }
  loaded.ready = true;
  return loaded;
}

}  // namespace

const WaylandLibrary* WaylandLibrary::load(std::string& reason) {
  static const Loaded loaded = loadLibrary();
  if (!loaded.ready) {
    reason = loaded.reason;
    return nullptr;
  }
  return &loaded.library;
}

wl_proxy* WaylandLibrary::request(wl_proxy* proxy, std::uint32_t opcode, wl_argument* args,
                                  const wl_interface* created, std::uint32_t version,
                                  bool destroys) const {
  return proxyMarshalArrayFlags(proxy, opcode, created, version,
                                destroys ? WL_MARSHAL_FLAG_DESTROY : 0, args);
}

}  // namespace adapter
