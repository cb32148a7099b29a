// StalledRoot: a process whose root holds a file on a file system that never answers, for tests.
#include "mac_adapter/platform/linux/stalled_root_testing.h"

#include "mac_adapter/child_process_testing.h"

namespace adapter::testing {

StalledRoot::StalledRoot() {
  process_ = std::make_unique<ChildProcess>(std::vector<std::string>{STALLED_ROOT_TEST_PROCESS});
  const auto lines = process_->readLines(1, std::chrono::seconds(10));
  if (lines.empty() || lines[0] != "ready") {
    skipReason_ = lines.empty() ? "no stalled root: the process said nothing" : lines[0];
    process_.reset();
  }
}

StalledRoot::~StalledRoot() = default;

std::string StalledRoot::path() const {
  if (!process_) return {};
  return "/proc/" + std::to_string(process_->pid()) + "/root/.flatpak-info";
}

}  // namespace adapter::testing
