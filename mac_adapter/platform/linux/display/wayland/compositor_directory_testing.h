// CompositorDirectory: the temporary folder of a test compositor run as an unprivileged user.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter::testing {

/// A temporary folder (open to all) with a runtime directory `run` in it, both for a test
/// compositor and its clients. They run as the compositor's user: nobody (and nogroup) when the
/// test runs as root, which compositors refuse to be; otherwise the test's own user. Removed on
/// destruction.
class CompositorDirectory {
 public:
  /// Throws std::runtime_error with the reason when the runtime directory cannot be made.
  CompositorDirectory();

  /// The temporary folder.
  const std::string& path() const { return dir_.path(); }
  /// The runtime directory (XDG_RUNTIME_DIR), mode 0700, owned by the compositor's user.
  const std::string& runtimeDirectory() const { return runtimeDir_; }
  /// A new directory `name` in the folder that the compositor's user owns; throws
  /// std::runtime_error when it cannot be made.
  std::string userDirectory(const std::string& name) const;
  /// Gives `path` to the compositor's user (nothing to do when the test is not root).
  void giveToUser(const std::string& path) const;
  /// Options for a child run as the compositor's user with `environment`, then `extra`.
  ChildProcess::Options childOptions(std::vector<std::string> environment,
                                     const std::vector<std::string>& extra = {}) const;
  /// Starts `argv` with `options`, its output discarded.
  static std::unique_ptr<ChildProcess> startDiscarding(const std::vector<std::string>& argv,
                                                       ChildProcess::Options options);

 private:
  TemporaryDirectory dir_;
  std::string runtimeDir_;
};

}  // namespace adapter::testing
