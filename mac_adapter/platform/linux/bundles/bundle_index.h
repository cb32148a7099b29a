// BundleIndex: the bundles under the inventory's scan roots, kept current by inotify, in place of
// the system's application database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mac_adapter/platform/linux/bundles/bundle_catalog.h"
#include "mac_adapter/platform/linux/bundles/bundle_info.h"
#include "mac_adapter/platform/linux/bundles/bundle_info_cache.h"
#include "mac_adapter/workspace.h"

namespace adapter {

/// The bundles that the inventory's scan rules find under the scan roots of a home directory,
/// with what their Info.plists declare: the lookups by bundle identifier and the handler lists
/// come from here instead of a scan of the disk.
///
/// inotify watches the directories the scan lists (the roots and their subfolders), each
/// bundle directory and its Contents, and every ancestor of the roots. Each call first
/// applies the events waiting in the queue, so a bundle added, removed, renamed or given a new
/// Info.plist is seen by the very next call: the kernel queues an event before the change's
/// system call returns. Only what changed is read again. The index starts afresh when the
/// queue overflowed, when a root (or a folder above it) appears, vanishes or is replaced, and
/// when the home directory changes.
///
/// A symbolic link on the way to a bundle (a root, a subfolder, a bundle or its Contents, or
/// a directory above a root) is followed by the watches, which then sit at its target; so
/// every directory entry that resolving the link looks up is watched as well, and a change
/// of any of them resolves the link again and reads again what lies beyond it. An Info.plist
/// with other names may be written through one in another directory, which the bundle's
/// watches do not see: the file itself is watched then.
///
/// A wrapper bundle (no Contents, a `WrappedBundle` link to `Wrapper/<name>.app`, as iPhone
/// and iPad applications on a Mac are installed) declares itself in the Info.plist of the
/// bundle it wraps: the way that link resolves is watched as above, and the wrapped bundle's
/// directory for its Info.plist.
///
/// What cannot be watched (inotify unavailable, the watch limit reached, a directory that
/// cannot be read, an Info.plist that is a link to elsewhere) is read again on every call, so
/// answers stay exact, only slower; when what a link leads to cannot be watched, the whole index is
/// built again on every call.
///
/// Nothing runs in the background: the work happens in the calls, on the calling thread.
/// Safe to use from several threads at once.
class BundleIndex {
 public:
  /// Reads one directory: every entry, hidden ones included, in listing order, or the
  /// error's description.
  using ReadDirectory = std::function<DirectoryContents(const std::string&)>;

  struct Options {
    /// The most watches the index adds; what would need more is read again on every call.
    std::size_t maxWatches = std::numeric_limits<std::size_t>::max();
  };

  /// What the index has done, for tests and measurements.
  struct Counters {
    /// Times the index started afresh (the first build included).
    std::size_t rebuilds = 0;
    /// Times the scan rules ran over the kept listings to make a new catalog.
    std::size_t rescans = 0;
    /// Directories read and Info.plists looked up.
    std::size_t directoryReads = 0;
    std::size_t plistReads = 0;
    /// Watches in place.
    std::size_t watches = 0;
  };

  /// An index that reads Info.plists through `infos` and directories with `readDirectory`.
  BundleIndex(BundleInfoCache& infos, ReadDirectory readDirectory, Options options);
  BundleIndex(BundleInfoCache& infos, ReadDirectory readDirectory)
      : BundleIndex(infos, std::move(readDirectory), Options{}) {}
  ~BundleIndex();
  BundleIndex(const BundleIndex&) = delete;
  BundleIndex& operator=(const BundleIndex&) = delete;

  /// The bundles under AppScanner::roots(home) as they are now, in scan order; never null.
  /// The first call for a home builds the index.
  std::shared_ptr<const BundleCatalog> catalog(std::string_view home);

  /// The contents of the directory `path`, as readDirectory gives them: kept ones when the
  /// index watches that directory, else read now.
  DirectoryContents contentsOfDirectory(const std::string& path);

  /// What the Info.plist of the bundle `bundlePath` declares, as BundleInfoCache::read gives
  /// it: the kept one when the index watches that bundle, else read now. Never null.
  std::shared_ptr<const BundleInfo> bundleInfo(const std::string& bundlePath);

  Counters counters() const;

 private:
  /// `linkedListing` and `linkedBundle` watch one entry on the way a link resolves;
  /// `plistFile` watches an Info.plist that has other names.
  enum class Role : std::uint8_t {
    ancestor,
    listing,
    bundle,
    contents,
    linkedListing,
    linkedBundle,
    plistFile
  };
  /// Why a watch is there: one directory may serve several roles, under several paths.
  struct Watcher {
    Role role;
    /// The listing's or the bundle's path; for an ancestor, its own path.
    std::string key;
    /// For an ancestor, the one entry name whose changes matter.
    std::string name;
  };
  struct Listing {
    DirectoryContents contents;
    int watch = -1;
    /// Whether `contents` are known to be what the disk holds now, with no event pending.
    bool current = false;
    std::uint64_t seen = 0;
    /// The watches on the way the directory's path resolves, when it is a link.
    std::vector<int> linkWatches;
  };
  struct Bundle {
    std::shared_ptr<const BundleInfo> info;
    /// The bundle's Contents directory, or while it has none the bundle directory.
    int watch = -1;
    Role watchRole = Role::contents;
    bool current = false;
    std::uint64_t seen = 0;
    /// The watches on the way the bundle's path and its Contents resolve, when links.
    std::vector<int> linkWatches;
    /// The Info.plist itself, when it has other names.
    int plistWatch = -1;
  };

  void startAfresh(std::string_view home);
  void applyPendingEvents();
  void applyEvent(int watch, std::uint32_t mask, std::string_view name);
  void rescan();
  void refreshListing(const std::string& path, Listing& listing);
  void refreshBundle(const std::string& path, Bundle& bundle);
  /// For a bundle without Contents: watches the way its WrappedBundle link resolves and the
  /// directory it leads to, as link watches of the bundle. False when that directory could
  /// not be watched.
  bool watchWrappedBundle(const std::string& path, Bundle& bundle);
  void watchAncestors(const std::string& root);
  /// Watches each directory entry that resolving `rest` from the directory `directory` (a
  /// path free of links) looks up, links followed, each for its one name as `watcher` with
  /// that name; the watches go to `watches` when given, `linked` tells whether a link was
  /// met. False when one could not be added or the links loop.
  bool watchResolution(std::string directory, std::string_view rest, const Watcher& watcher,
                       std::vector<int>* watches, bool& linked);
  /// When `path` is a symbolic link, watches the way it resolves (watchResolution) for the
  /// listing or bundle `key`; records a failure in `linksUnguarded_`.
  void guardLink(const std::string& path, Role role, const std::string& key,
                 std::vector<int>& watches);
  void dropLinkWatches(std::vector<int>& watches, Role role, const std::string& key);
  /// Whether a change of what is at `path` (a listed directory or a bundle) is reported by
  /// the watch on the directory it lies in.
  bool parentIsWatched(const std::string& path) const;
  /// Adds `watcher` to the watch of the directory (or, unless `directoryOnly`, the file)
  /// `path`; -1 (errno set) when it cannot be.
  int addWatch(const std::string& path, std::uint32_t mask, Watcher watcher,
               bool directoryOnly = true);
  void dropWatcher(int& watch, Role role, const std::string& key);
  /// Marks what is kept of `path` as out of date; `rewatch` also gives up its watch, for a
  /// path that may now lead to another directory.
  void invalidateListing(const std::string& path, bool rewatch);
  void invalidateBundle(const std::string& path, bool rewatch);
  /// Gives up the watches of the listing `path` and of everything below it, and marks them
  /// out of date: what lies beyond a link whose target changed.
  void invalidateBeyondLink(const std::string& path);

  BundleInfoCache& infos_;
  ReadDirectory readDirectory_;
  Options options_;

  mutable std::mutex mutex_;
  int inotify_ = -1;
  std::string home_;
  std::vector<std::string> roots_;
  bool startAfresh_ = true;
  /// The catalog is out of date; `listingsChanged_`: so is the scan order.
  bool stale_ = true;
  bool listingsChanged_ = true;
  /// Bundle paths in scan order, each once, as of the last scan of the listings.
  std::vector<std::string> paths_;
  std::uint64_t generation_ = 0;
  /// A directory above a root could not be watched.
  bool ancestorsUncertain_ = false;
  /// Something could not be watched: rescan on every call.
  bool uncertain_ = false;
  /// The way some link resolves could not be watched: start afresh on every call.
  bool linksUnguarded_ = false;
  std::unordered_map<std::string, Listing> listings_;
  std::unordered_map<std::string, Bundle> bundles_;
  std::unordered_map<int, std::vector<Watcher>> watchers_;
  std::shared_ptr<const BundleCatalog> catalog_;
  Counters counters_;
};

}  // namespace adapter
