// DesktopEntryIndex: the desktop entries under the data directories' applications folders, kept
// current by inotify.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mac_adapter/platform/linux/desktop_entries/desktop_entry_catalog.h"
#include "mac_adapter/platform/linux/desktop_entries/mime_associations.h"

namespace adapter {

class ForeignPaths;

/// The data directories to look for `applications/` in, in precedence order: $XDG_DATA_HOME
/// (else `home`/.local/share), then each entry of $XDG_DATA_DIRS (else /usr/local/share and
/// /usr/share). Relative paths are left out, and a directory named twice counts once.
std::vector<std::string> applicationDataDirectories(const std::string& home);

/// Whether the `TryExec` or `Exec` program `program` is there: an absolute path, or a name
/// without `/` found in the absolute folders of $PATH, that is an executable regular file.
/// GLib also looks in the working directory (a relative $PATH folder, a relative path); the
/// adapter never runs or trusts what lies there.
bool tryExecProgramFound(const std::string& program);

/// The most desktop files an index keeps track of.
constexpr std::size_t maxDesktopEntryFiles = 200'000;
/// The most bytes of entries' texts (names, icons, commands) an index keeps in all.
constexpr std::size_t maxDesktopEntryText = 64 * 1024 * 1024;

/// The bounds on what a DesktopEntryIndex holds.
struct DesktopEntryLimits {
  std::size_t files = maxDesktopEntryFiles;
  std::size_t textBytes = maxDesktopEntryText;
  /// The most folders watched for entries (and as many for programs, and for mimeapps.list);
  /// past it a folder is not watched, as when the system refuses a watch.
  std::size_t watches = 8192;
  /// What looks at paths outside the trees (TryExec and Exec programs, their folders, the
  /// targets of links); null for ForeignPaths::shared().
  ForeignPaths* foreignPaths = nullptr;
};

/// The environment desktop entries are read for.
struct DesktopEnvironment {
  /// Where `applications/` folders are looked for, in precedence order
  /// (applicationDataDirectories).
  std::vector<std::string> dataDirectories;
  /// The folders whose mimeapps.list counts before the data directories'
  /// (associationConfigDirectories).
  std::vector<std::string> configDirectories;
  /// The languages names are localised for (messagesLanguages).
  std::string languages;
  /// The session's desktops, for `OnlyShowIn`/`NotShowIn` (currentDesktops).
  std::vector<std::string> desktops;

  bool operator==(const DesktopEnvironment&) const = default;

  /// This process's environment, `home` standing for the home directory.
  static DesktopEnvironment ofProcess(const std::string& home);
};

/// The desktop entries under `<data directory>/applications` of each data directory and their
/// subfolders, the first file of each desktop file ID in precedence order winning, as GLib's
/// `g_app_info_get_all` sees them: a file that is no entry, is `Hidden`, or whose `TryExec` or
/// `Exec` program is missing leaves its ID out entirely. A link to a folder is followed only
/// when the folder lies inside one of the applications folders; others are left out with one
/// diagnostic each. Browser flags come from each entry's `MimeType` with the `mimeapps.list`
/// files' associations applied (see opensWithAssociations).
///
/// inotify watches every folder of those trees; each call first applies the events waiting in
/// the queue, so an entry written, removed or renamed is seen by the very next call (the kernel
/// queues the event before the change's system call returns). After a change the trees are
/// listed again, and only files whose status changed are read again. What inotify cannot
/// vouch for is checked on every call: each applications folder is looked up by its path
/// (so a folder that appears, or a link on the way that now leads elsewhere, is seen), and so
/// is each link inside the trees, to a folder or to a file. `TryExec` programs are looked for
/// again when a folder of $PATH (or of an absolute `TryExec`) changes or is looked up as
/// another one, and when $PATH changes. Where a watch cannot be had, the trees (or the
/// programs) are looked at again after every call, on a thread of the index's own: calls made
/// meanwhile answer from the last complete scan at once, never waiting for that one.
///
/// Paths outside the trees (the programs, their folders, what links lead to, a mimeapps.list
/// that is a link) are looked at through ForeignPaths, under its deadline: a late one counts
/// as missing (a late program or entry leaves its ID out, a late list counts as none), and
/// the trees are looked at again after every call, as where a watch cannot be had, until none
/// is late.
///
/// Files larger than maxDesktopEntryBytes are left out with one diagnostic each; files that do
/// not read as desktop entries, and names or paths that are not valid UTF-8, without one.
/// What the index holds is bounded: of each entry only the keys used, at most
/// maxDesktopEntryFiles desktop files (the rest left out, one diagnostic) and at most
/// maxDesktopEntryText bytes of their texts in all (an entry that would pass it is left out,
/// one diagnostic).
/// Safe to use from several threads at once; the work happens in the calls.
class DesktopEntryIndex {
 public:
  using Diagnostics = std::function<void(std::string_view)>;

  /// What the index has done, for tests and measurements.
  struct Counters {
    /// Times the trees were listed.
    std::size_t scans = 0;
    /// Of those, times on the index's own thread.
    std::size_t backgroundScans = 0;
    /// Desktop files read.
    std::size_t reads = 0;
    /// Watches in place.
    std::size_t watches = 0;
  };

  using Limits = DesktopEntryLimits;

  explicit DesktopEntryIndex(Diagnostics diagnostics, Limits limits = {});
  ~DesktopEntryIndex();
  DesktopEntryIndex(const DesktopEntryIndex&) = delete;
  DesktopEntryIndex& operator=(const DesktopEntryIndex&) = delete;

  /// The applications of the entries under the applications folders of the environment's data
  /// directories as they are now; never null.
  std::shared_ptr<const DesktopEntryCatalog> catalog(const DesktopEnvironment& environment);
  /// The same with no mimeapps.list of a config folder and no current desktop.
  std::shared_ptr<const DesktopEntryCatalog> catalog(
      const std::vector<std::string>& dataDirectories, const std::string& languages);

  Counters counters() const;

  /// The catalog of the last complete scan (empty before the first), at once: never looks at
  /// the disk nor waits for a scan under way.
  std::shared_ptr<const DesktopEntryCatalog> latest() const;

 private:
  struct Signature {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool exists = false;
    /// A folder (not compared).
    bool directory = false;
    bool operator==(const Signature& other) const;
  };
  /// A path whose resolution inotify does not follow: looked up again on every call.
  struct Anchor {
    std::string path;
    Signature signature;
    /// For a path outside the trees, what it is late for (ForeignPaths); empty for others.
    std::string lateFor;
  };
  struct Read {
    Signature signature;
    /// Null when the file is no desktop entry.
    DesktopApplicationRef application;
    /// Reached by the scan under way.
    bool seen = false;
    /// The bytes of text the application keeps.
    std::size_t kept = 0;
  };

  /// A desktop file that claimed its ID in the listing under way; read once the trees are
  /// listed.
  struct Claim {
    std::string path;
    std::string id;
    std::optional<Signature> signature;
    std::string lateFor;
    /// The data directory it lies in.
    std::size_t dataIndex = 0;
    /// Not empty: no file, but a diagnostic of the listing, given in its turn.
    std::string diagnostic;
  };
  /// A desktop file in the trees read ahead of its turn, on a thread of readClaims.
  struct Reading {
    bool done = false;
    /// The file's status, when it was opened.
    std::optional<struct stat> status;
    /// The file could be read, and what it reads as.
    bool read = false;
    std::optional<DesktopEntry> entry;
  };

  static Signature signatureOf(const std::string& path);
  static Signature signatureOf(const struct stat& status);
  void startAfresh();
  void drainEvents();
  bool moved(const std::vector<Anchor>& anchors);
  /// The signature of `path` (outside the trees) looked up through foreignPaths_, late for
  /// `lateFor`; one of a file not there when late (and lateLookUps_ set).
  Signature foreignSignatureOf(const std::string& path, const std::string& lateFor);
  /// Adds a watch on `directory` for `mask`, on top of what others asked of the same folder;
  /// -1 when it cannot be had or `held` (the watches of that use) reached the bound.
  int addWatch(const std::string& directory, std::uint32_t mask, std::size_t held);
  /// Brings the index up to date on the calling thread; `forceScan`: lists the trees even
  /// without news of a change.
  void refresh(const std::string& searchPath, bool forceScan);
  /// Starts a refresh on the index's own thread unless one is under way.
  void refreshInBackground(const std::string& searchPath);
  /// Drops `watch` unless another of the index's uses still holds it.
  void dropWatch(int watch);
  void watchPrograms(const std::string& searchPath);
  void readAssociations();
  void scan();
  void walk(const std::string& directory, const std::string& prefix, int depth,
            std::size_t dataIndex, std::unordered_map<int, std::string>& watches,
            std::unordered_set<std::string>& seenIds,
            std::vector<std::pair<dev_t, ino_t>>& visited);
  /// Whether `directory` (a link's target) lies inside one of the applications folders.
  /// Nothing when the look-up was late.
  std::optional<bool> insideTrees(const std::string& directory);
  /// The application of the desktop file `path`, read again unless `signature` (its status
  /// as just looked up) is that of the last reading; with none, read for the first time.
  /// A link's target (`lateFor` not empty) is read through foreignPaths_.
  /// `ahead`, when done, is the file's reading made ahead, used in place of reading it.
  DesktopApplicationRef load(const std::string& path, const std::string& id,
                             const std::optional<Signature>& signature,
                             const std::string& lateFor = {}, Reading* ahead = nullptr);
  /// Loads the claims of the listing under way in order, the files to be read afresh read
  /// ahead on a few threads.
  void readClaims();
  /// Counts the texts of `read` against the bound on them; false (and the application let
  /// go) when they do not fit.
  bool admit(Read& read, const std::string& path);
  void publish(const std::vector<bool>& programsFound);

  Diagnostics diagnostics_;
  Limits limits_;
  ForeignPaths& foreignPaths_;
  /// A look-up outside the trees was late in the last refresh: look again at the next call.
  bool lateLookUps_ = false;
  mutable std::mutex mutex_;
  int inotify_ = -1;
  DesktopEnvironment environment_;
  /// What files are read for in environment_, worked out once.
  DesktopEntryContext context_;
  /// The applications folders as the links among them resolve, for insideTrees.
  std::vector<std::string> resolvedRoots_;
  /// Links to folders outside the trees already reported.
  std::unordered_set<std::string> linksReported_;
  /// The texts the applications of the scan under way keep, in bytes; whether passing the
  /// bound was reported.
  std::size_t keptBytes_ = 0;
  bool textBoundReported_ = false;
  /// Desktop files claimed by the scan under way; whether passing the bound was reported.
  std::size_t filesClaimed_ = 0;
  bool fileBoundReported_ = false;
  bool started_ = false;
  bool stale_ = true;
  /// Some folder could not be watched: list the trees on every call.
  bool uncertain_ = false;
  bool glibReported_ = false;
  /// The TryExec programs are to be looked for again; `programsUncertain_`: on every call.
  bool programsStale_ = true;
  bool programsUncertain_ = false;
  std::string searchPath_;
  std::unordered_map<int, std::string> programWatches_;
  std::vector<Anchor> programAnchors_;
  std::unordered_map<int, std::string> watches_;
  std::vector<Anchor> anchors_;
  std::unordered_map<std::string, Read> reads_;
  /// The desktop files of the listing under way, in precedence order.
  std::vector<Claim> claims_;
  /// One entry per desktop file ID that reads as an entry, in precedence order, whether it
  /// counts or not, with the index of the data directory it lies in.
  std::vector<DesktopApplicationRef> winners_;
  std::vector<std::size_t> winnerDirectories_;
  std::vector<bool> programsFound_;
  /// The mimeapps.list files: one per config folder, then one per data directory.
  std::vector<std::optional<BrowserAssociations>> associations_;
  std::vector<Anchor> associationAnchors_;
  std::unordered_map<int, std::string> associationWatches_;
  bool associationsStale_ = true;
  std::shared_ptr<const DesktopEntryCatalog> catalog_;
  Counters counters_;
  bool scannedOnce_ = false;
  bool inBackground_ = false;
  std::thread refresher_;
  /// Guards what calls read while a background refresh holds mutex_.
  mutable std::mutex publishedMutex_;
  std::shared_ptr<const DesktopEntryCatalog> published_;
  bool refreshing_ = false;
  DesktopEnvironment refreshingFor_;
};

}  // namespace adapter
