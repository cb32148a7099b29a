// stalled-root-test-process: a test-only process rooted in a folder whose `.flatpak-info` is a
// FUSE file nobody answers for, so that any look-up of /proc/<pid>/root/.flatpak-info waits until
// the process exits, as on a dead NFS, sshfs or gvfs mount.
//
// It prints "ready" once rooted, and exits at end of standard input. Where the root cannot be
// set up (no /dev/fuse, no namespaces) it prints "no stalled root: <why>" and exits with status 3.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "mac_adapter/platform/linux/stalled_root_entry_testing.h"

int main() {
  if (const std::string why = adapter::testing::enterStalledRoot(); !why.empty()) {
    std::printf("no stalled root: %s\n", why.c_str());
    std::fflush(stdout);
    return 3;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char buffer[256];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  return 0;
}
