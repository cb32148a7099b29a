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
#include <cstdlib>
#include <deque>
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
// An Info.plist watched as a file: writes through any of its names, and its names changing.
constexpr std::uint32_t plistFileEvents =
    IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// Events that say the watched directory itself is gone or somewhere else now.
constexpr std::uint32_t goneEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

/// The watch could not be added because nothing (or no directory) is at the path: the watch
/// on the parent directory reports when that changes.
bool notThere(int error) { return error == ENOENT || error == ENOTDIR; }

// The kernel's own limit on links followed in one lookup.
constexpr int maxLinksFollowed = 40;

std::string parentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string joined(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

/// The names of `path` between slashes, empty ones left out.
std::vector<std::string> namesOf(std::string_view path) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    if (end > at) names.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

bool isSymbolicLink(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

/// The path `path` resolves to, links followed; nothing when it does not resolve.
std::optional<std::string> resolved(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string result(real);
  free(real);
  return result;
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
  // Where a link leads could not all be watched: the next call builds everything again.
  if (linksUnguarded_) startAfresh_ = true;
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
  linksUnguarded_ = false;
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
  // Each directory on the way from / to the root, links followed, is watched for the one entry
  // on the way down; the walk stops at the first one missing, whose arrival the last watch
  // reports.
  bool linked = false;
  if (!watchResolution("/", root, {Role::ancestor, {}, {}}, nullptr, linked)) {
    ancestorsUncertain_ = true;
    // The root's own watch sits wherever the links led; with the way there unwatched, a
    // change of a link target would go unnoticed.
    if (linked || resolved(root) != root) linksUnguarded_ = true;
  }
}

bool BundleIndex::watchResolution(std::string directory, std::string_view rest,
                                  const Watcher& watcher, std::vector<int>* watches, bool& linked) {
  const auto names = namesOf(rest);
  std::deque<std::string> pending(names.begin(), names.end());
  int linksFollowed = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      // `directory` has no links in it, so its parent is the one the kernel finds.
      directory = parentOf(directory);
      if (directory.empty()) directory = "/";
      continue;
    }
    // Watched first, then looked at: a change after the look is then always reported.
    Watcher step = watcher;
    step.name = name;
    if (watcher.role == Role::ancestor) step.key = directory;
    const int watch = addWatch(directory, directoryEvents, std::move(step));
    if (watch < 0) return notThere(errno);  // gone since: the previous step reports it
    if (watches != nullptr) watches->push_back(watch);
    const std::string next = joined(directory, name);
    struct stat status {};
    if (lstat(next.c_str(), &status) != 0) return notThere(errno);  // its arrival is reported
    if (S_ISLNK(status.st_mode)) {
      linked = true;
      if (++linksFollowed > maxLinksFollowed) return false;
      std::string target(PATH_MAX, '\0');
      const ssize_t length = readlink(next.c_str(), target.data(), target.size());
      if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return false;
      target.resize(static_cast<std::size_t>(length));
      if (target.front() == '/') directory = "/";
      const auto targetNames = namesOf(target);
      pending.insert(pending.begin(), targetNames.begin(), targetNames.end());
      continue;
    }
    // Anything but a directory ends the way here; the watch reports when that changes.
    if (!S_ISDIR(status.st_mode)) return true;
    directory = next;
  }
  return true;
}

void BundleIndex::guardLink(const std::string& path, Role role, const std::string& key,
                            std::vector<int>& watches) {
  if (!isSymbolicLink(path)) return;
  // The directory the link lies in is reached by the way its own watches guard.
  const auto parent = resolved(parentOf(path));
  bool linked = false;
  const auto slash = path.rfind('/');
  if (!parent || !watchResolution(*parent, std::string_view(path).substr(slash + 1),
                                  {role, key, {}}, &watches, linked)) {
    linksUnguarded_ = true;
  }
}

void BundleIndex::dropLinkWatches(std::vector<int>& watches, Role role, const std::string& key) {
  for (int watch : watches) dropWatcher(watch, role, key);
  watches.clear();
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
        dropLinkWatches(it->second.linkWatches, Role::linkedListing, it->first);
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
        dropLinkWatches(it->second.linkWatches, Role::linkedBundle, it->first);
        dropWatcher(it->second.plistWatch, Role::plistFile, it->first);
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
    // A root's way is watched as its ancestors.
    if (std::find(roots_.begin(), roots_.end(), path) == roots_.end()) {
      dropLinkWatches(listing.linkWatches, Role::linkedListing, path);
      guardLink(path, Role::linkedListing, path, listing.linkWatches);
    }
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
    dropLinkWatches(bundle.linkWatches, Role::linkedBundle, path);
    guardLink(path, Role::linkedBundle, path, bundle.linkWatches);
    guardLink(path + "/Contents", Role::linkedBundle, path, bundle.linkWatches);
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
      bool wrappedWatched = true;
      if (bundle.watch >= 0) {
        dropWatcher(outer, Role::bundle, path);
      } else if (outer >= 0) {
        bundle.watch = outer;
        bundle.watchRole = Role::bundle;
        // With no Contents it may be a wrapper, whose plist lies in the bundle it wraps.
        wrappedWatched = watchWrappedBundle(path, bundle);
      }
      // Not even a bundle directory: the listing it lies in reports when that changes.
      known = bundle.watch >= 0 ? wrappedWatched : notThere(outerError) && parentIsWatched(path);
    } else {
      known = bundle.watch >= 0;
    }
  }
  // A plist that is a link changes where no watch of this bundle looks. One with other names
  // may be written through a name in another directory, which only that directory's watch
  // would report: its own watch reports writes through any name.
  const std::string plist = BundleInfo::plistPath(path);
  dropWatcher(bundle.plistWatch, Role::plistFile, path);
  struct stat status {};
  const bool present = lstat(plist.c_str(), &status) == 0;
  const bool linked = present && S_ISLNK(status.st_mode);
  if (present && S_ISREG(status.st_mode) && status.st_nlink > 1 && known) {
    bundle.plistWatch = addWatch(plist, plistFileEvents, {Role::plistFile, path, {}}, false);
    known = bundle.plistWatch >= 0;
  }
  bundle.info = infos_.read(path);
  ++counters_.plistReads;
  bundle.current = known && !linked;
}

bool BundleIndex::watchWrappedBundle(const std::string& path, Bundle& bundle) {
  std::string wrapped = path + "/";
  wrapped += BundleInfo::wrappedBundleLink;
  // The way the link resolves: a change there makes it lead to another bundle, or to none.
  guardLink(wrapped, Role::linkedBundle, path, bundle.linkWatches);
  // The bundle it leads to: its Info.plist, and its own removal or move.
  const int watch = addWatch(wrapped, contentsEvents, {Role::linkedBundle, path, "Info.plist"});
  if (watch >= 0) {
    bundle.linkWatches.push_back(watch);
    return true;
  }
  // Nothing there: the bundle's watch, or the link's, reports one arriving.
  return notThere(errno);
}

// --- Watches and events -------------------------------------------------------------------

int BundleIndex::addWatch(const std::string& path, std::uint32_t mask, Watcher watcher,
                          bool directoryOnly) {
  if (inotify_ < 0) {
    errno = ENOSYS;
    return -1;
  }
  if (counters_.watches >= options_.maxWatches) {
    errno = ENOSPC;
    return -1;
  }
  // The same directory may be watched already in another role: add to its mask.
  const int watch = inotify_add_watch(inotify_, path.c_str(),
                                      mask | IN_MASK_ADD | (directoryOnly ? IN_ONLYDIR : 0));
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
    if (rewatch) {
      dropWatcher(found->second.watch, Role::listing, path);
      dropLinkWatches(found->second.linkWatches, Role::linkedListing, path);
    }
    stale_ = true;
    listingsChanged_ = true;
  }
}

void BundleIndex::invalidateBundle(const std::string& path, bool rewatch) {
  if (const auto found = bundles_.find(path); found != bundles_.end()) {
    found->second.current = false;
    if (rewatch) {
      dropWatcher(found->second.watch, found->second.watchRole, path);
      dropLinkWatches(found->second.linkWatches, Role::linkedBundle, path);
    }
    stale_ = true;
  }
}

void BundleIndex::invalidateBeyondLink(const std::string& path) {
  invalidateListing(path, true);
  const std::string below = path + "/";
  std::vector<std::string> listings, bundles;
  for (const auto& [key, listing] : listings_) {
    if (key.starts_with(below)) listings.push_back(key);
  }
  for (const auto& [key, bundle] : bundles_) {
    if (key.starts_with(below)) bundles.push_back(key);
  }
  for (const auto& key : listings) invalidateListing(key, true);
  for (const auto& key : bundles) invalidateBundle(key, true);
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
        // A Contents directory, or a wrapper's link, arrived or went: watch it instead, or look
        // again.
        if (self || name == "Contents" || name == BundleInfo::wrappedBundleLink) {
          invalidateBundle(watcher.key, true);
        }
        break;
      case Role::contents:
        if (self || name == "Info.plist") invalidateBundle(watcher.key, gone);
        break;
      case Role::linkedListing:
        if (self || name == watcher.name) invalidateBeyondLink(watcher.key);
        break;
      case Role::linkedBundle:
        if (self || name == watcher.name) invalidateBundle(watcher.key, true);
        break;
      case Role::plistFile:
        invalidateBundle(watcher.key, false);
        break;
    }
  }
}

}  // namespace adapter
