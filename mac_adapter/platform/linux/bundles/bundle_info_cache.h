// BundleInfoCache: parsed Info.plists kept between scans and checked against the file's status on
// every use.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "mac_adapter/platform/linux/bundles/bundle_info.h"

namespace adapter {

/// What bundles declare, read once and kept for as long as the Info.plist stays the same file
/// with the same status (device, inode, size, modification and change times). Every use
/// checks the status first, so a changed, replaced or removed plist is read afresh and a
/// result is never stale. Safe to use from several threads at once.
class BundleInfoCache {
 public:
  /// The most plists kept. Past that the cache starts afresh, so that the plists of bundles
  /// long gone do not pile up.
  static constexpr std::size_t maxEntries = 16384;

  /// A file system stamps a change with a coarse clock, so a file changed again soon after it
  /// was read may keep its status. A plist whose change time is less than `settleTime`
  /// before the moment of reading is therefore not kept.
  explicit BundleInfoCache(std::chrono::nanoseconds settleTime = std::chrono::seconds(2));
  BundleInfoCache(const BundleInfoCache&) = delete;
  BundleInfoCache& operator=(const BundleInfoCache&) = delete;

  /// What the Info.plist of the bundle directory `bundlePath` declares, exactly as
  /// BundleInfo::read gives it; never null.
  std::shared_ptr<const BundleInfo> read(const std::string& bundlePath);

  /// The number of plists kept.
  std::size_t size() const;

 private:
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedSeconds = 0;
    long modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    long changedNanoseconds = 0;
    bool operator==(const Stamp&) const = default;
  };
  struct Entry {
    Stamp stamp;
    std::shared_ptr<const BundleInfo> info;
  };

  std::chrono::nanoseconds settleTime_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace adapter
