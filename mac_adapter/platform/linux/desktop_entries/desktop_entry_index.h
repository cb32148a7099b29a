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
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mac_adapter/platform/linux/desktop_entries/desktop_entry_catalog.h"

namespace adapter {

/// The data directories to look for `applications/` in, in precedence order: $XDG_DATA_HOME
/// (else `home`/.local/share), then each entry of $XDG_DATA_DIRS (else /usr/local/share and
/// /usr/share). Relative paths are left out, and a directory named twice counts once.
std::vector<std::string> applicationDataDirectories(const std::string& home);

/// Whether the `TryExec` program `program` is there: an absolute path, or a name found in
/// $PATH, that is an executable regular file.
bool tryExecProgramFound(const std::string& program);

/// The desktop entries under `<data directory>/applications` of each data directory and their
/// subfolders, the first file of each desktop file ID in precedence order winning.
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
/// programs) are looked at on every call.
///
/// Files larger than maxDesktopEntryBytes are left out with one diagnostic each; files that do
/// not read as desktop entries, and names or paths that are not valid UTF-8, without one.
/// Safe to use from several threads at once; the work happens in the calls.
class DesktopEntryIndex {
 public:
  using Diagnostics = std::function<void(std::string_view)>;

  /// What the index has done, for tests and measurements.
  struct Counters {
    /// Times the trees were listed.
    std::size_t scans = 0;
    /// Desktop files read.
    std::size_t reads = 0;
    /// Watches in place.
    std::size_t watches = 0;
  };

  explicit DesktopEntryIndex(Diagnostics diagnostics);
  ~DesktopEntryIndex();
  DesktopEntryIndex(const DesktopEntryIndex&) = delete;
  DesktopEntryIndex& operator=(const DesktopEntryIndex&) = delete;

  /// The applications of the entries under the applications folders of `dataDirectories`
  /// (precedence order) as they are now, `Name` and `Icon` localised for `locale`; never null.
  std::shared_ptr<const DesktopEntryCatalog> catalog(
      const std::vector<std::string>& dataDirectories, const std::string& locale);

  Counters counters() const;

 private:
  struct Signature {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool exists = false;
    bool operator==(const Signature& other) const;
  };
  /// A path whose resolution inotify does not follow: looked up again on every call.
  struct Anchor {
    std::string path;
    Signature signature;
  };
  struct Read {
    Signature signature;
    /// Null when the file is no desktop entry.
    DesktopApplicationRef application;
    /// Reached by the scan under way.
    bool seen = false;
  };

  static Signature signatureOf(const std::string& path);
  static Signature signatureOf(const struct stat& status);
  void startAfresh();
  void drainEvents();
  static bool moved(const std::vector<Anchor>& anchors);
  void watchPrograms(const std::string& searchPath);
  void scan();
  void walk(const std::string& directory, const std::string& prefix, int depth,
            std::unordered_map<int, std::string>& watches, std::unordered_set<std::string>& seenIds,
            std::vector<std::pair<dev_t, ino_t>>& visited);
  /// The application of the desktop file `path`, read again unless `signature` (its status
  /// as just looked up) is that of the last reading; with none, read for the first time.
  DesktopApplicationRef load(const std::string& path, const std::string& id,
                             const std::optional<Signature>& signature);
  void publish(const std::vector<bool>& tryExecFound);

  Diagnostics diagnostics_;
  mutable std::mutex mutex_;
  int inotify_ = -1;
  std::vector<std::string> dataDirectories_;
  std::string locale_;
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
  /// One entry per desktop file ID, in precedence order, whether it counts or not.
  std::vector<DesktopApplicationRef> winners_;
  std::vector<bool> tryExecFound_;
  std::shared_ptr<const DesktopEntryCatalog> catalog_;
  Counters counters_;
};

}  // namespace adapter
