// WaylandLibrary: libwayland-client opened on first use, and the few calls made through it.
#pragma once

#include <wayland-client-core.h>

#include <cstdint>
#include <string>

namespace adapter {

/// The functions of libwayland-client that the window lists use. The protocol code is this
/// program's own (generated at build time, interfaces included): only the connection and the
/// marshalling of requests and events go through the library.
struct WaylandLibrary {
  wl_display* (*displayConnectToFd)(int fd) = nullptr;
  void (*displayDisconnect)(wl_display* display) = nullptr;
  int (*displayGetFd)(wl_display* display) = nullptr;
  int (*displayRoundtrip)(wl_display* display) = nullptr;
  int (*displayDispatchPending)(wl_display* display) = nullptr;
  int (*displayPrepareRead)(wl_display* display) = nullptr;
  int (*displayReadEvents)(wl_display* display) = nullptr;
  void (*displayCancelRead)(wl_display* display) = nullptr;
  int (*displayFlush)(wl_display* display) = nullptr;
  int (*displayGetError)(wl_display* display) = nullptr;
  // Non-variadic (libwayland 1.20 and later), so that requests are made without the inline
  // variadic wrappers of the generated headers.
  wl_proxy* (*proxyMarshalArrayFlags)(wl_proxy* proxy, std::uint32_t opcode,
                                      const wl_interface* interface, std::uint32_t version,
                                      std::uint32_t flags, wl_argument* args) = nullptr;
  int (*proxyAddListener)(wl_proxy* proxy, void (**implementation)(void), void* data) = nullptr;
  void (*proxyDestroy)(wl_proxy* proxy) = nullptr;

  /// The library, opened and bound once per process; null when it cannot be opened or lacks
  /// one of the functions (older than 1.20), with the reason in `reason`.
  static const WaylandLibrary* load(std::string& reason);

  /// Sends request `opcode` of `proxy` with `args`; `created` (with `version`) for a request
  /// that creates an object, which is returned. `destroys` for a destructor request.
  wl_proxy* request(wl_proxy* proxy, std::uint32_t opcode, wl_argument* args,
                    const wl_interface* created = nullptr, std::uint32_t version = 0,
                    bool destroys = false) const;
};

}  // namespace adapter
