// StalledRoot: a process whose root holds a file on a file system that never answers, for tests.
#pragma once

#include <memory>
#include <string>

namespace adapter::testing {

class ChildProcess;

/// A test-only process (stalled-root-test-process) rooted in a folder whose `.flatpak-info` is
/// a FUSE file nobody answers for: every look-up of path() waits as long as the process lives,
/// as on a dead NFS, sshfs or gvfs mount. Where that cannot be set up (no /dev/fuse, no user or
/// mount namespaces) skipReason() says why. Ended on destruction, which lets every look-up
/// waiting on it return.
class StalledRoot {
 public:
  StalledRoot();
  ~StalledRoot();
  StalledRoot(const StalledRoot&) = delete;
  StalledRoot& operator=(const StalledRoot&) = delete;

  /// Why there is no stalled root; empty when there is one.
  const std::string& skipReason() const { return skipReason_; }
  /// /proc/<pid>/root/.flatpak-info of the process.
  std::string path() const;

 private:
  std::unique_ptr<ChildProcess> process_;
  std::string skipReason_;
};

}  // namespace adapter::testing
