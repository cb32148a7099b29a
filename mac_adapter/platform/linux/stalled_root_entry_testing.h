// enterStalledRoot: moves this test process into a root whose `.flatpak-info` never answers.
#pragma once

#include <string>

namespace adapter::testing {

/// Roots the calling process in a fresh folder whose `.flatpak-info` is the root of a FUSE
/// mount that answers its first request (the handshake) and no other. The descriptor stays open
/// for the life of the process, so every look-up of /proc/<pid>/root/.flatpak-info waits until
/// the process exits, as on a dead NFS, sshfs or gvfs mount. Returns why that could not be set up
/// (no /dev/fuse, no user or mount namespaces), empty once rooted; after a failure the process
/// may be half moved (in a namespace of its own) and should exit. For single-threaded
/// test-only processes that never exec.
std::string enterStalledRoot();

}  // namespace adapter::testing
