// BundleIndex: the bundles under the inventory's scan roots, kept current by inotify, in place of
// the system's application database.
#include "mac_adapter/platform/linux/bundles/bundle_index.h"

#include <limits.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>
#include <utility>

#include "adapter_core/app_inventory.h"
#include "adapter_core/unicode_text.h"

namespace adapter {
namespace {

// What changes a directory's listing, or the directory itself. IN_ATTRIB covers permissions,
// which decide whether a listing or a plist can be read at all.
constexpr std::uint32_t directoryEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// A bundle's Contents: also writes to the files in it (the Info.plist among them).
constexpr std::uint32_t contentsEvents = directoryEvents | IN_MODIFY | IN_CLOSE_WRITE;
// Events that say the watched directory itself is gone or somewhere else now.
constexpr std::uint32_t goneEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

/// The watch could not be added because nothing (or no directory) is at the path: the watch
/// on the parent directory reports when that changes.
bool notThere(int error) { return error == ENOENT || error == ENOTDIR; }

std::string parentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

/// The listing the scan rules see: nothing for an unreadable directory; entries without a
/// directory flag count as no directory; names that are not UTF-8 could not be told to the
/// parent and are left out (the workspace's own listing reports them).
std::optional<std::vector<DirectoryEntry>> scanListing(const std::string& path,
                                                       const DirectoryContents& contents) {
  const auto* listed = std::get_if<std::vector<ListedEntry>>(&contents);
  if (listed == nullptr) return std::nullopt;
  std::vector<DirectoryEntry> entries;
  if (!UnicodeText::isValidUTF8(path)) return entries;
  entries.reserve(listed->size());
  for (const auto& entry : *listed) {
    if (UnicodeText::isValidUTF8(entry.name)) {
      entries.push_back({entry.name, entry.isDirectory.value_or(false)});
    }
  }
  return entries;
}

}  // namespace

BundleIndex::BundleIndex(BundleInfoCache& infos, ReadDirectory readDirectory, Options options)
    : infos_(infos), readDirectory_(std::move(readDirectory)), options_(options) {}

BundleIndex::~BundleIndex() {
  if (inotify_ >= 0) close(inotify_);
}

std::shared_ptr<const BundleCatalog> BundleIndex::catalog(std::string_view home) {
  const std::lock_guard lock(mutex_);
  applyPendingEvents();
  if (startAfresh_ || home != home_) startAfresh(home);
  if (stale_ || uncertain_) rescan();
  return catalog_;
}

DirectoryContents BundleIndex::contentsOfDirectory(const std::string& path) {
  {
    const std::lock_guard lock(mutex_);
    applyPendingEvents();
    if (!startAfresh_) {
      if (const auto found = listings_.find(path);
          found != listings_.end() && found->second.current) {
        return found->second.contents;
      }
    }
  }
  return readDirectory_(path);
}

std::shared_ptr<const BundleInfo> BundleIndex::bundleInfo(const std::string& bundlePath) {
  {
    const std::lock_guard lock(mutex_);
    applyPendingEvents();
    if (!startAfresh_) {
      if (const auto found = bundles_.find(bundlePath);
          found != bundles_.end() && found->second.current) {
        return found->second.info;
      }
    }
  }
  return infos_.read(bundlePath);
}

BundleIndex::Counters BundleIndex::counters() const {
  const std::lock_guard lock(mutex_);
  return counters_;
}

// --- Building ---------------------------------------------------------------------------

void BundleIndex::startAfresh(std::string_view home) {
  // A new queue drops every watch and every event of the old one at once.
  if (inotify_ >= 0) close(inotify_);
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  listings_.clear();
  bundles_.clear();
  watchers_.clear();
  counters_.watches = 0;
  ++counters_.rebuilds;
  home_ = home;
  roots_ = AppScanner::roots(home);
  ancestorsUncertain_ = false;
  for (const auto& root : roots_) watchAncestors(root);
  startAfresh_ = false;
  stale_ = true;
  listingsChanged_ = true;
}

void BundleIndex::watchAncestors(const std::string& root) {
  if (root.empty() || root.front() != '/') {
    ancestorsUncertain_ = true;  // a relative root moves with the working directory
    return;
  }
  std::vector<std::string> names;
  for (std::size_t at = 1; at <= root.size();) {
    const std::size_t end = std::min(root.find('/', at), root.size());
    if (end > at) names.push_back(root.substr(at, end - at));
    at = end + 1;
  }
  // Each directory above the root is watched for the one entry on the way down; the walk stops
  // at the first one missing, whose arrival the last watch reports.
  std::string directory = "/";
  for (auto& name : names) {
    if (addWatch(directory, directoryEvents, {Role::ancestor, directory, name}) < 0) {
      if (!notThere(errno)) ancestorsUncertain_ = true;
      return;
    }
    if (directory.back() != '/') directory += '/';
    directory += name;
  }
}

void BundleIndex::rescan() {
  ++counters_.rescans;
  const std::uint64_t generation = ++generation_;
  bool certain = !ancestorsUncertain_;
  if (listingsChanged_) {
    // The scan rules over the kept listings, reading again only those out of date.
    const auto list = [&](const std::string& path) {
      Listing& listing = listings_[path];
      listing.seen = generation;
      if (!listing.current) refreshListing(path, listing);
      return scanListing(path, listing.contents);
    };
    std::vector<std::string> found = AppScanner::appPaths(roots_, list);
    for (auto it = listings_.begin(); it != listings_.end();) {
      if (it->second.seen != generation) {
        dropWatcher(it->second.watch, Role::listing, it->first);
        it = listings_.erase(it);
        continue;
      }
      certain = certain && it->second.current;
      ++it;
    }
    paths_.clear();
    for (auto& path : found) {
      // The scan meets the bundles of the Utilities folders twice; keep them once.
      Bundle& bundle = bundles_[path];
      if (bundle.seen == generation) continue;
      bundle.seen = generation;
      paths_.push_back(std::move(path));
    }
    for (auto it = bundles_.begin(); it != bundles_.end();) {
      if (it->second.seen != generation) {
        dropWatcher(it->second.watch, it->second.watchRole, it->first);
        it = bundles_.erase(it);
        continue;
      }
      ++it;
    }
    // A listing that cannot be watched is read again on every scan.
    listingsChanged_ = !certain;
  }

  std::vector<CatalogEntry> entries;
  entries.reserve(paths_.size());
  for (const auto& path : paths_) {
    Bundle& bundle = bundles_[path];
    if (!bundle.current) refreshBundle(path, bundle);
    certain = certain && bundle.current;
    entries.push_back({path, bundle.info});
  }
  catalog_ = std::make_shared<const BundleCatalog>(std::move(entries));
  stale_ = false;
  uncertain_ = !certain;
}

bool BundleIndex::parentIsWatched(const std::string& path) const {
  if (std::find(roots_.begin(), roots_.end(), path) != roots_.end()) return !ancestorsUncertain_;
  const auto parent = listings_.find(parentOf(path));
  return parent != listings_.end() && parent->second.watch >= 0;
}

void BundleIndex::refreshListing(const std::string& path, Listing& listing) {
  // Watched first, then read: a change after the read is then always reported.
  int error = 0;
  if (listing.watch < 0) {
    listing.watch = addWatch(path, directoryEvents, {Role::listing, path, {}});
    error = listing.watch < 0 ? errno : 0;
  }
  listing.contents = readDirectory_(path);
  ++counters_.directoryReads;
  listing.current = listing.watch >= 0 || (notThere(error) && parentIsWatched(path));
}

void BundleIndex::refreshBundle(const std::string& path, Bundle& bundle) {
  bool known = bundle.watch >= 0;
  if (!known) {
    // Contents reports changes of the plist, and its own removal or move; the move or removal
    // of the bundle itself is reported by the listing it lies in.
    const std::string contents = path + "/Contents";
    bundle.watchRole = Role::contents;
    bundle.watch = addWatch(contents, contentsEvents, {Role::contents, path, {}});
    if (bundle.watch < 0 && notThere(errno)) {
      // No Contents: the bundle directory reports one arriving, and one that arrived before
      // that watch was in place is found by looking again.
      int outer = addWatch(path, directoryEvents, {Role::bundle, path, {}});
      const int outerError = errno;
      bundle.watch = addWatch(contents, contentsEvents, {Role::contents, path, {}});
      if (bundle.watch >= 0) {
        dropWatcher(outer, Role::bundle, path);
      } else if (outer >= 0) {
        bundle.watch = outer;
        bundle.watchRole = Role::bundle;
      }
      // Not even a bundle directory: the listing it lies in reports when that changes.
      known = bundle.watch >= 0 || (notThere(outerError) && parentIsWatched(path));
    } else {
      known = bundle.watch >= 0;
    }
  }
  // A plist that is a link changes where no watch of this bundle looks.
  struct stat status {};
  const bool linked =
      lstat((path + "/Contents/Info.plist").c_str(), &status) == 0 && S_ISLNK(status.st_mode);
  bundle.info = infos_.read(path);
  ++counters_.plistReads;
  bundle.current = known && !linked;
}

// --- Watches and events -------------------------------------------------------------------

int BundleIndex::addWatch(const std::string& path, std::uint32_t mask, Watcher watcher) {
  if (inotify_ < 0) {
    errno = ENOSYS;
    return -1;
  }
  if (counters_.watches >= options_.maxWatches) {
    errno = ENOSPC;
    return -1;
  }
  // The same directory may be watched already in another role: add to its mask.
  const int watch = inotify_add_watch(inotify_, path.c_str(), mask | IN_MASK_ADD | IN_ONLYDIR);
  if (watch < 0) return -1;
  auto& list = watchers_[watch];
  if (list.empty()) ++counters_.watches;
  list.push_back(std::move(watcher));
  return watch;
}

void BundleIndex::dropWatcher(int& watch, Role role, const std::string& key) {
  if (watch < 0) return;
  if (const auto found = watchers_.find(watch); found != watchers_.end()) {
    std::erase_if(found->second, [&](const Watcher& watcher) {
      return watcher.role == role && watcher.key == key;
    });
    if (found->second.empty()) {
      inotify_rm_watch(inotify_, watch);
      watchers_.erase(found);
      --counters_.watches;
    }
  }
  watch = -1;
}

void BundleIndex::invalidateListing(const std::string& path, bool rewatch) {
  if (const auto found = listings_.find(path); found != listings_.end()) {
    found->second.current = false;
    if (rewatch) dropWatcher(found->second.watch, Role::listing, path);
    stale_ = true;
    listingsChanged_ = true;
  }
}

void BundleIndex::invalidateBundle(const std::string& path, bool rewatch) {
  if (const auto found = bundles_.find(path); found != bundles_.end()) {
    found->second.current = false;
    if (rewatch) dropWatcher(found->second.watch, found->second.watchRole, path);
    stale_ = true;
  }
}

void BundleIndex::applyPendingEvents() {
  if (inotify_ < 0) return;
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t got = read(inotify_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // EAGAIN: nothing waits. Anything else leaves the queue in doubt.
      if (got == 0 || errno != EAGAIN) startAfresh_ = true;
      return;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      const std::string_view name =
          event->len > 0 ? std::string_view(event->name, strnlen(event->name, event->len))
                         : std::string_view();
      applyEvent(event->wd, event->mask, name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    // The kernel fills the buffer while events fit; with room left for the largest event,
    // the queue was empty.
    if (static_cast<std::size_t>(got) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer) {
      return;
    }
  }
}

void BundleIndex::applyEvent(int watch, std::uint32_t mask, std::string_view name) {
  if ((mask & IN_Q_OVERFLOW) != 0) startAfresh_ = true;
  if (startAfresh_) return;
  const auto found = watchers_.find(watch);
  if (found == watchers_.end()) return;  // a watch already given up
  const bool gone = (mask & goneEvents) != 0;
  // Events without a name are about the watched directory itself.
  const bool self = gone || name.empty();
  const std::vector<Watcher> watchers = found->second;  // handling may drop some
  for (const Watcher& watcher : watchers) {
    switch (watcher.role) {
      case Role::ancestor:
        // A root, or a directory above it, appeared, vanished or was replaced.
        if (self || name == watcher.name) startAfresh_ = true;
        break;
      case Role::listing:
        if (!self) {
          invalidateListing(watcher.key, false);
          // The entry may now be another directory or bundle, or none.
          const std::string child = watcher.key + "/" + std::string(name);
          invalidateListing(child, true);
          invalidateBundle(child, true);
          break;
        }
        // A root moved or removed changes the roots.
        if (gone && std::find(roots_.begin(), roots_.end(), watcher.key) != roots_.end()) {
          startAfresh_ = true;
        }
        invalidateListing(watcher.key, gone);
        break;
      case Role::bundle:
        // A Contents directory arrived or went: watch it instead, or look again.
        if (self || name == "Contents") invalidateBundle(watcher.key, true);
        break;
      case Role::contents:
        if (self || name == "Info.plist") invalidateBundle(watcher.key, gone);
        break;
    }
  }
}

}  // namespace adapter
