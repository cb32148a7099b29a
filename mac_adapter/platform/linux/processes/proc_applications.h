// Running applications on Linux: processes of this user whose executable lies in a bundle's
// Contents/MacOS, read from /proc.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mac_adapter/platform/linux/bundles/bundle_info.h"
#include "mac_adapter/platform/linux/bundles/bundle_info_cache.h"
#include "mac_adapter/workspace.h"

namespace adapter {

/// The fields of /proc/<pid>/stat that tell one process incarnation from another.
struct ProcessStat {
  /// The state letter (field 3): 'R', 'S', 'Z', 'X', ...
  char state = '\0';
  /// The start time in clock ticks after boot (field 22).
  std::uint64_t startTime = 0;
  bool operator==(const ProcessStat&) const = default;
};

/// One running application: a process seen in /proc together with its bundle. Without a
/// display none of its windows is visible, so it counts as hidden and cannot be hidden.
class ProcApplication : public RunningApplication {
 public:
  /// The process `pid` that started at `startTime`, whose executable lies in the bundle at
  /// `bundlePath`, which declares `info`.
  ProcApplication(std::int32_t pid, std::uint64_t startTime, std::string bundlePath,
                  const BundleInfo& info);
  /// The same, with `policy` in place of the one the bundle declares.
  ProcApplication(std::int32_t pid, std::uint64_t startTime, std::string bundlePath,
                  const BundleInfo& info, ActivationPolicy policy);

  std::optional<std::string> bundleIdentifier() const override { return bundleIdentifier_; }
  std::optional<std::string> localizedName() const override { return localizedName_; }
  std::optional<std::string> bundlePath() const override { return bundlePath_; }
  std::int32_t processIdentifier() const override { return pid_; }
  ActivationPolicy activationPolicy() const override { return activationPolicy_; }
  bool isHidden() const override { return true; }
  /// True once /proc/<pid> is gone, the process is a zombie, or the pid belongs to a
  /// process with another start time; it stays true from then on.
  bool isTerminated() const override;
  bool hide() override { return false; }

 private:
  std::int32_t pid_;
  std::uint64_t startTime_;
  std::string bundlePath_;
  std::optional<std::string> bundleIdentifier_;
  std::string localizedName_;
  ActivationPolicy activationPolicy_;
  mutable std::atomic<bool> terminated_{false};
};

namespace ProcApplications {

/// The running applications of the current user (real user id): every live process whose
/// executable lies in a bundle's Contents/MacOS, ordered by pid, each bundle's Info.plist
/// taken from `infos`. The adapter's own process is included when it qualifies. A process
/// whose bundle path is not valid UTF-8 is left out, with one line to `diagnostics` (when
/// given) that names its pid. The process `prohibitedPid` (when not 0) has the prohibited
/// activation policy, whatever its bundle declares.
std::vector<RunningApplicationRef> list(
    BundleInfoCache& infos, const std::function<void(std::string_view)>& diagnostics = {},
    std::int32_t prohibitedPid = 0);

/// The running application of process `pid` when it is one of those `list` gives, else
/// null.
RunningApplicationRef forProcess(std::int32_t pid, BundleInfoCache& infos,
                                 const std::function<void(std::string_view)>& diagnostics = {});

/// Whether a process in this state is gone: a zombie, or dead.
bool isDead(const ProcessStat& stat);

/// The state and start time in the text of a /proc/<pid>/stat file, or nothing when it is
/// malformed. The command name may hold spaces and parentheses.
std::optional<ProcessStat> parseStat(std::string_view text);

/// The state and start time of process `pid`, or nothing when it is gone.
std::optional<ProcessStat> readStat(std::int32_t pid);

/// The name an application shows: CFBundleDisplayName, else CFBundleName, else the
/// bundle's file name without ".app".
std::string localizedName(std::string_view bundlePath, const BundleInfo& info);

}  // namespace ProcApplications

}  // namespace adapter
