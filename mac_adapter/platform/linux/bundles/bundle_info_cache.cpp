// BundleInfoCache: parsed Info.plists kept between scans and checked against the file's status on
// every use.
#include "mac_adapter/platform/linux/bundles/bundle_info_cache.h"

#include <sys/stat.h>
#include <time.h>

#include <optional>

namespace adapter {
namespace {

constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;

std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * nanosecondsPerSecond + time.tv_nsec;
}

}  // namespace

BundleInfoCache::BundleInfoCache(std::chrono::nanoseconds settleTime) : settleTime_(settleTime) {}

std::shared_ptr<const BundleInfo> BundleInfoCache::read(const std::string& bundlePath) {
  static const auto nothingDeclared = std::make_shared<const BundleInfo>();
  const std::string plist = BundleInfo::plistPath(bundlePath);
  const auto stampOf = [&plist]() -> std::optional<Stamp> {
    struct stat status {};
    if (stat(plist.c_str(), &status) != 0) return std::nullopt;
    return Stamp{status.st_dev,         status.st_ino,          status.st_size,
                 status.st_mtim.tv_sec, status.st_mtim.tv_nsec, status.st_ctim.tv_sec,
                 status.st_ctim.tv_nsec};
  };

  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::optional<Stamp> before = stampOf();
  if (!before) {
    const std::lock_guard lock(mutex_);
    entries_.erase(plist);
    return nothingDeclared;
  }
  {
    const std::lock_guard lock(mutex_);
    if (auto found = entries_.find(plist);
        found != entries_.end() && found->second.stamp == *before) {
      return found->second.info;
    }
  }

  // Parsed outside the lock, so that other threads' hits do not wait for it.
  auto info = std::make_shared<const BundleInfo>(BundleInfo::readPlist(plist));
  const std::optional<Stamp> after = stampOf();
  const std::int64_t changed =
      before->changedSeconds * nanosecondsPerSecond + before->changedNanoseconds;
  // Kept only when the file stayed the same while it was read and had settled before.
  const bool keep = after == before && changed + settleTime_.count() <= nanoseconds(now);
  const std::lock_guard lock(mutex_);
  if (keep) {
    if (entries_.size() >= maxEntries && !entries_.contains(plist)) entries_.clear();
    entries_.insert_or_assign(plist, Entry{*before, info});
  } else {
    entries_.erase(plist);
  }
  return info;
}

std::size_t BundleInfoCache::size() const {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace adapter
