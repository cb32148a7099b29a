// DesktopEntryIndex: the desktop entries under the data directories' applications folders, kept
// current by inotify.
#include "mac_adapter/platform/linux/desktop_entries/desktop_entry_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "adapter_core/unicode_text.h"
#include "mac_adapter/platform.h"
#include "mac_adapter/platform/linux/desktop_entries/desktop_file_bytes.h"
#include "mac_adapter/platform/linux/desktop_entries/glib_key_file.h"
#include "mac_adapter/platform/linux/desktop_entries/read_ahead.h"
#include "mac_adapter/platform/linux/foreign_paths.h"
#include "mac_adapter/platform/linux/program_search.h"

namespace adapter {
namespace {

// Each folder has one watch in an inotify instance, whoever asks for it: every mask is added to
// what the folder's watch already has (IN_MASK_ADD), never put in its place.
constexpr std::uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                    IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF |
                                    IN_MOVE_SELF | IN_ONLYDIR;
// Deeper folders than this under applications/ are not looked into: no desktop puts entries
// there, and a loop of links must end.
constexpr int maxDepth = 8;
constexpr std::string_view desktopSuffix = ".desktop";
// What makes a TryExec program appear, go or become executable in a folder of programs.
constexpr std::uint32_t programMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                      IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// What makes a mimeapps.list in a config folder appear, change or go.
constexpr std::uint32_t associationMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                          IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF |
                                          IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::string_view associationsFile = "mimeapps.list";
// Files to read afresh in one listing below which no thread reads ahead, the most threads that
// do, and how many files they may read beyond the one loaded (what the files read ahead hold).
constexpr std::size_t readAheadThreshold = 32;
constexpr std::size_t maxReadAheadThreads = 6;
constexpr std::size_t readAheadWindow = 64;

bool isAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

void appendPathList(std::vector<std::string>& out, const char* list) {
  std::string_view rest = list;
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string_view item = rest.substr(0, colon);
    if (isAbsolute(item)) out.emplace_back(item);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
}

/// A name in a folder and its type as the folder gives it (DT_UNKNOWN where it gives none).
struct FolderEntry {
  std::string name;
  unsigned char type = DT_UNKNOWN;
};

std::vector<FolderEntry> sortedEntries(const std::string& directory) {
  std::vector<FolderEntry> entries;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return entries;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.empty() || name.front() == '.') continue;
    entries.push_back({std::string(name), entry->d_type});
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace

std::vector<std::string> applicationDataDirectories(const std::string& home) {
  std::vector<std::string> directories;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome != nullptr && isAbsolute(dataHome)) {
    directories.emplace_back(dataHome);
  } else {
    directories.push_back(home + "/.local/share");
  }
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  const std::size_t before = directories.size();
  if (dataDirs != nullptr) appendPathList(directories, dataDirs);
  if (directories.size() == before) appendPathList(directories, "/usr/local/share:/usr/share");
  std::vector<std::string> unique;
  for (auto& directory : directories) {
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    if (std::find(unique.begin(), unique.end(), directory) == unique.end()) {
      unique.push_back(std::move(directory));
    }
  }
  return unique;
}

bool tryExecProgramFound(const std::string& program) {
  const char* path = std::getenv("PATH");
  return findProgramInSearchPath(
             program, path != nullptr ? std::string_view(path) : defaultProgramSearchPath)
      .has_value();
}

DesktopEnvironment DesktopEnvironment::ofProcess(const std::string& home) {
  return {applicationDataDirectories(home), associationConfigDirectories(home), messagesLanguages(),
          currentDesktops()};
}

bool DesktopEntryIndex::Signature::operator==(const Signature& other) const {
  if (exists != other.exists) return false;
  if (!exists) return true;
  return device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
         changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

DesktopEntryIndex::DesktopEntryIndex(Diagnostics diagnostics, Limits limits)
    : diagnostics_(std::move(diagnostics)),
      limits_(limits),
      foreignPaths_(limits.foreignPaths != nullptr ? *limits.foreignPaths : ForeignPaths::shared()),
      catalog_(std::make_shared<DesktopEntryCatalog>(std::vector<DesktopApplicationRef>{})),
      published_(catalog_) {}

DesktopEntryIndex::~DesktopEntryIndex() {
  if (refresher_.joinable()) refresher_.join();
  if (inotify_ >= 0) close(inotify_);
}

DesktopEntryIndex::Signature DesktopEntryIndex::signatureOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {};
  return signatureOf(info);
}

DesktopEntryIndex::Signature DesktopEntryIndex::signatureOf(const struct stat& status) {
  return {status.st_dev,  status.st_ino, status.st_size,         status.st_mtim,
          status.st_ctim, true,          S_ISDIR(status.st_mode)};
}

DesktopEntryIndex::Signature DesktopEntryIndex::foreignSignatureOf(const std::string& path,
                                                                   const std::string& lateFor) {
  std::vector<bool> late;
  const std::vector<std::string> keys{lateFor};
  const auto status = foreignPaths_.statuses({path}, &late, &keys);
  if (late[0]) lateLookUps_ = true;
  return status[0] ? signatureOf(*status[0]) : Signature{};
}

std::shared_ptr<const DesktopEntryCatalog> DesktopEntryIndex::catalog(
    const std::vector<std::string>& dataDirectories, const std::string& languages) {
  return catalog(DesktopEnvironment{dataDirectories, {}, languages, {}});
}

std::shared_ptr<const DesktopEntryCatalog> DesktopEntryIndex::catalog(
    const DesktopEnvironment& environment) {
  const char* path = std::getenv("PATH");
  const std::string searchPath(path != nullptr ? std::string_view(path) : defaultProgramSearchPath);
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    {
      // A rescan after an uncertain change is under way: its result is no more certain than
      // the last one.
      std::lock_guard published(publishedMutex_);
      if (refreshing_ && refreshingFor_ == environment) return published_;
    }
    lock.lock();
  }
  if (!started_ || !(environment == environment_)) {
    if (environment.languages != environment_.languages ||
        environment.desktops != environment_.desktops) {
      reads_.clear();
      keptBytes_ = 0;
    }
    environment_ = environment;
    context_ = DesktopEntryContext::of(environment_.languages, environment_.desktops);
    startAfresh();
  }
  drainEvents();
  const bool uncertain = uncertain_ || programsUncertain_ || lateLookUps_;
  const bool news = stale_ || associationsStale_ || programsStale_ || searchPath != searchPath_ ||
                    moved(anchors_) || moved(associationAnchors_) || moved(programAnchors_);
  if (uncertain && scannedOnce_ && !news) {
    // Nothing says what changed, if anything: look again off the caller's thread.
    refreshInBackground(searchPath);
    return catalog_;
  }
  // Nothing to do, and the anchors need not be looked at twice.
  if (!uncertain && !news) return catalog_;
  refresh(searchPath, uncertain_);
  return catalog_;
}

void DesktopEntryIndex::refresh(const std::string& searchPath, bool forceScan) {
  // What was late last time is looked at again, all of it.
  forceScan = forceScan || lateLookUps_;
  lateLookUps_ = false;
  const bool rescan = forceScan || stale_ || moved(anchors_);
  if (rescan) scan();
  const bool reassociate = rescan || associationsStale_ || moved(associationAnchors_);
  if (reassociate) readAssociations();

  std::vector<bool> found = programsFound_;
  if (rescan || programsStale_ || programsUncertain_ || searchPath != searchPath_ ||
      moved(programAnchors_)) {
    // Watched before they are looked at, so a program installed meanwhile is not missed.
    watchPrograms(searchPath);
    found.clear();
    found.reserve(winners_.size());
    // Entries share a few programs (a suite's, a shell); each is looked for once, all of them
    // in one run of look-ups under the deadline.
    std::unordered_map<std::string_view, std::size_t> programs;
    std::vector<std::string> names;
    for (const auto& winner : winners_) {
      for (const auto* program : {&winner->entry.tryExec, &winner->entry.execProgramName}) {
        if (!*program || (*program)->empty()) continue;
        if (programs.try_emplace(**program, names.size()).second) names.push_back(**program);
      }
    }
    const auto located = findProgramsInSearchPath(names, searchPath, foreignPaths_);
    auto there = [&](const std::optional<std::string>& program) {
      if (!program || program->empty()) return true;
      const auto& place = located[programs.at(*program)];
      if (place.late) lateLookUps_ = true;
      return place.path.has_value();
    };
    for (const auto& winner : winners_) {
      const bool tryExec = there(winner->entry.tryExec);
      const bool exec = there(winner->entry.execProgramName);
      found.push_back(tryExec && exec);
    }
  }
  if (rescan || reassociate || found != programsFound_) publish(found);
}

void DesktopEntryIndex::refreshInBackground(const std::string& searchPath) {
  {
    std::lock_guard published(publishedMutex_);
    if (refreshing_) return;
    refreshing_ = true;
    refreshingFor_ = environment_;
  }
  // The last one has said it is done: joining it does not wait.
  if (refresher_.joinable()) refresher_.join();
  refresher_ = std::thread([this, searchPath] {
    nameCurrentThread("entry-rescan");
    lowerCurrentThreadPriority();
    {
      std::lock_guard lock(mutex_);
      inBackground_ = true;
      drainEvents();
      refresh(searchPath, true);
      inBackground_ = false;
    }
    std::lock_guard published(publishedMutex_);
    refreshing_ = false;
  });
}

std::shared_ptr<const DesktopEntryCatalog> DesktopEntryIndex::latest() const {
  std::lock_guard published(publishedMutex_);
  return published_;
}

DesktopEntryIndex::Counters DesktopEntryIndex::counters() const {
  std::lock_guard lock(mutex_);
  Counters counters = counters_;
  counters.watches = watches_.size();
  return counters;
}

void DesktopEntryIndex::startAfresh() {
  if (inotify_ >= 0) close(inotify_);
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  watches_.clear();
  programWatches_.clear();
  associationWatches_.clear();
  anchors_.clear();
  programAnchors_.clear();
  associationAnchors_.clear();
  winners_.clear();
  winnerDirectories_.clear();
  programsFound_.clear();
  linksReported_.clear();
  started_ = true;
  stale_ = true;
  associationsStale_ = true;
}

void DesktopEntryIndex::drainEvents() {
  if (inotify_ < 0) return;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t got = read(inotify_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // A watch given up (ours, or that of a folder gone, whose removal came first) is news
      // of nothing.
      if ((event->mask & IN_IGNORED) != 0) continue;
      if (event->wd < 0) {  // the queue overflowed: anything may have changed
        stale_ = programsStale_ = associationsStale_ = true;
        continue;
      }
      const bool entries = watches_.contains(event->wd);
      const bool programs = programWatches_.contains(event->wd);
      const bool associations = associationWatches_.contains(event->wd);
      if (associations) {
        const std::string_view name = event->len > 0 ? event->name : "";
        const bool self = (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0;
        associationsStale_ = associationsStale_ || self || name == associationsFile;
      }
      programsStale_ = programsStale_ || programs;
      // Events of a watch the index no longer knows may come from a folder just replaced.
      stale_ = stale_ || entries || (!programs && !associations);
    }
  }
}

int DesktopEntryIndex::addWatch(const std::string& directory, std::uint32_t mask,
                                std::size_t held) {
  if (held >= limits_.watches) return -1;
  return inotify_add_watch(inotify_, directory.c_str(), mask | IN_MASK_ADD);
}

void DesktopEntryIndex::dropWatch(int watch) {
  if (inotify_ < 0 || watches_.contains(watch) || programWatches_.contains(watch) ||
      associationWatches_.contains(watch)) {
    return;
  }
  inotify_rm_watch(inotify_, watch);
}

bool DesktopEntryIndex::moved(const std::vector<Anchor>& anchors) {
  std::vector<std::string> paths;
  std::vector<std::string> lateFor;
  std::vector<const Anchor*> foreign;
  for (const auto& anchor : anchors) {
    if (anchor.lateFor.empty()) {
      if (!(signatureOf(anchor.path) == anchor.signature)) return true;
      continue;
    }
    paths.push_back(anchor.path);
    lateFor.push_back(anchor.lateFor);
    foreign.push_back(&anchor);
  }
  if (paths.empty()) return false;
  // Late counts as not there, as it did when the anchor was taken late.
  const auto statuses = foreignPaths_.statuses(paths, nullptr, &lateFor);
  for (std::size_t i = 0; i < foreign.size(); ++i) {
    const Signature now = statuses[i] ? signatureOf(*statuses[i]) : Signature{};
    if (!(now == foreign[i]->signature)) return true;
  }
  return false;
}

void DesktopEntryIndex::scan() {
  ++counters_.scans;
  if (inBackground_) ++counters_.backgroundScans;
  scannedOnce_ = true;
  stale_ = false;
  uncertain_ = inotify_ < 0;
  anchors_.clear();
  winners_.clear();
  winnerDirectories_.clear();
  resolvedRoots_.clear();
  for (const auto& dataDirectory : environment_.dataDirectories) {
    char* resolved = realpath((dataDirectory + "/applications").c_str(), nullptr);
    if (resolved == nullptr) continue;
    resolvedRoots_.emplace_back(resolved);
    std::free(resolved);
  }
  std::unordered_map<int, std::string> watches;
  std::unordered_set<std::string> seenIds;
  std::vector<std::pair<dev_t, ino_t>> visited;
  filesClaimed_ = 0;
  keptBytes_ = 0;
  claims_.clear();
  for (auto& [path, read] : reads_) read.seen = false;
  for (std::size_t i = 0; i < environment_.dataDirectories.size(); ++i) {
    const auto& dataDirectory = environment_.dataDirectories[i];
    if (!UnicodeText::isValidUTF8(dataDirectory)) continue;
    const std::string root = dataDirectory + "/applications";
    Anchor anchor{root, signatureOf(root), {}};
    anchors_.push_back(anchor);
    if (anchor.signature.exists) walk(root, "", 0, i, watches, seenIds, visited);
  }
  readClaims();
  std::erase_if(reads_, [](const auto& item) { return !item.second.seen; });
  auto previous = std::move(watches_);
  watches_ = std::move(watches);
  for (const auto& [watch, path] : previous) dropWatch(watch);
}

std::optional<bool> DesktopEntryIndex::insideTrees(const std::string& directory) {
  // A link's way out of the trees may pass a file system that does not answer.
  const auto resolved = std::make_shared<std::optional<std::string>>();
  const bool answered =
      foreignPaths_.lookAtEach({linkTargetOf(directory)}, [resolved, directory](std::size_t) {
        if (char* path = realpath(directory.c_str(), nullptr)) {
          *resolved = path;
          std::free(path);
        }
      })[0];
  if (!answered) return std::nullopt;
  if (!*resolved) return false;
  const std::string& target = **resolved;
  return std::any_of(resolvedRoots_.begin(), resolvedRoots_.end(), [&](const std::string& root) {
    return target.starts_with(root) &&
           (target.size() == root.size() || root == "/" || target[root.size()] == '/');
  });
}

void DesktopEntryIndex::walk(const std::string& directory, const std::string& prefix, int depth,
                             std::size_t dataIndex, std::unordered_map<int, std::string>& watches,
                             std::unordered_set<std::string>& seenIds,
                             std::vector<std::pair<dev_t, ino_t>>& visited) {
  if (depth > maxDepth) return;
  struct stat info {};
  if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  const std::pair<dev_t, ino_t> key{info.st_dev, info.st_ino};
  if (std::find(visited.begin(), visited.end(), key) != visited.end()) return;
  visited.push_back(key);
  // Watched before it is listed, so a change made while it is listed is not missed.
  if (inotify_ >= 0) {
    const int watch = addWatch(directory, watchMask, watches.size());
    if (watch >= 0) {
      watches.emplace(watch, directory);
    } else {
      uncertain_ = true;
    }
  }
  // Every file named like a desktop file claims its ID, whether it reads as an entry or not:
  // GLib lets the first file of an ID hide every later one, and lists it only when it loads.
  auto claim = [&](const std::string& name, const std::string& path,
                   const std::optional<Signature>& signature, const std::string& lateFor) {
    std::string id = prefix + name.substr(0, name.size() - desktopSuffix.size());
    if (seenIds.contains(id)) return;
    if (++filesClaimed_ > limits_.files) {
      if (!fileBoundReported_) {
        fileBoundReported_ = true;
        Claim note;
        note.diagnostic = "left out desktop entries past the first " +
                          std::to_string(limits_.files) + ", from " + path + " on";
        claims_.push_back(std::move(note));
      }
      return;
    }
    seenIds.insert(id);
    claims_.push_back({path, std::move(id), signature, lateFor, dataIndex, {}});
  };
  // GLib also takes names that start with a dot; editors leave such files behind, and
  // `.desktop` alone would make an empty ID, so they are left out.
  for (const auto& [name, type] : sortedEntries(directory)) {
    if (!UnicodeText::isValidUTF8(name)) continue;
    const bool isDesktopFile = name.size() > desktopSuffix.size() && name.ends_with(desktopSuffix);
    // A regular file is no folder and no link: nothing to look up unless it may be read.
    if (type == DT_REG && !isDesktopFile) continue;
    const std::string path = directory + "/" + name;
    if (type == DT_REG && !reads_.contains(path)) {
      // Never read: its status comes with the reading, and one look-up fewer in a first
      // listing of thousands of files.
      claim(name, path, std::nullopt, {});
      continue;
    }
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0) continue;
    const bool isLink = S_ISLNK(link.st_mode);
    // What a link leads to may lie anywhere: it is looked at under a deadline.
    const std::string lateFor = isLink ? linkTargetOf(path) : std::string();
    const Signature signature = isLink ? foreignSignatureOf(path, lateFor) : signatureOf(link);
    // The watch on this folder sees a link replaced, not its target changing or appearing.
    if (isLink) anchors_.push_back({path, signature, lateFor});
    if (isDesktopFile) {
      // A folder or a dangling link of that name claims its ID as well, as with GLib.
      claim(name, path, signature, lateFor);
      continue;
    }
    if (!signature.exists || !signature.directory) continue;
    const std::optional<bool> inside = isLink ? insideTrees(path) : true;
    if (!inside) {
      lateLookUps_ = true;
      continue;
    }
    if (!*inside) {
      if (linksReported_.insert(path).second) {
        Claim note;
        note.diagnostic =
            "left out the folder " + path + ": the link leads outside the applications folders";
        claims_.push_back(std::move(note));
      }
      continue;
    }
    walk(path, prefix + name + "-", depth + 1, dataIndex, watches, seenIds, visited);
  }
}

void DesktopEntryIndex::readClaims() {
  // Reading and parsing are most of a first listing's time; the files in the trees are read
  // ahead on a few threads, while what is counted, bounded and reported (the listing's
  // diagnostics too) stays in order here.
  std::vector<char> readAhead(claims_.size(), 0);
  std::size_t toRead = 0;
  for (std::size_t i = 0; i < claims_.size(); ++i) {
    const Claim& claim = claims_[i];
    // A link's target is read through foreignPaths_ in its turn; a diagnostic is no file.
    if (!claim.lateFor.empty() || !claim.diagnostic.empty()) continue;
    if (claim.signature) {
      if (claim.signature->size > static_cast<off_t>(maxDesktopEntryBytes)) continue;
      const auto known = reads_.find(claim.path);
      if (known != reads_.end() && known->second.signature.exists &&
          known->second.signature == *claim.signature) {
        continue;
      }
    }
    readAhead[i] = 1;
    ++toRead;
  }
  // A few files are not worth a thread; GLib is loaded here, once, before any thread needs it.
  const std::size_t threads =
      toRead < readAheadThreshold || glibKeyFile() == nullptr
          ? 0
          : std::min<std::size_t>(maxReadAheadThreads, std::thread::hardware_concurrency());
  std::vector<Reading> readings(claims_.size());
  forEachReadAhead(
      claims_.size(), threads, readAheadWindow,
      [&](std::size_t i) {
        if (threads == 0 || readAhead[i] == 0) return;
        Reading& reading = readings[i];
        try {
          const auto bytes =
              readDesktopFileBytes(claims_[i].path, maxDesktopEntryBytes, &reading.status);
          reading.read = bytes.has_value();
          if (bytes) {
            reading.entry = readDesktopEntry(*bytes, context_);
          }
          reading.done = true;
        } catch (...) {
          // Left to load(), which reads it again in its turn.
          reading = Reading{};
        }
      },
      [&](std::size_t i) {
        const Claim& claim = claims_[i];
        if (!claim.diagnostic.empty()) {
          diagnostics_(claim.diagnostic);
          return;
        }
        if (auto application =
                load(claim.path, claim.id, claim.signature, claim.lateFor, &readings[i])) {
          winners_.push_back(std::move(application));
          winnerDirectories_.push_back(claim.dataIndex);
        }
        readings[i] = Reading{};
      });
  claims_.clear();
  claims_.shrink_to_fit();
}

DesktopApplicationRef DesktopEntryIndex::load(const std::string& path, const std::string& id,
                                              const std::optional<Signature>& signature,
                                              const std::string& lateFor, Reading* ahead) {
  Read& read = reads_[path];
  read.seen = true;
  if (signature && read.signature.exists && read.signature == *signature) {
    if (!read.application) return nullptr;
    if (!admit(read, path)) return nullptr;
    if (read.application->id == id) return read.application;
    auto renamed = std::make_shared<DesktopApplication>(*read.application);
    renamed->id = id;
    read.application = renamed;
    return read.application;
  }
  read.application = nullptr;
  read.kept = 0;
  auto tooLarge = [&](off_t size) {
    if (size <= static_cast<off_t>(maxDesktopEntryBytes)) return false;
    diagnostics_("left out the desktop entry " + path + ": it is larger than " +
                 std::to_string(maxDesktopEntryBytes / 1024) + " KiB");
    return true;
  };
  read.signature = signature.value_or(Signature{});
  if (signature && tooLarge(signature->size)) return nullptr;
  if (!glibReported_ && glibKeyFile() == nullptr) {
    glibReported_ = true;
    diagnostics_("desktop entries cannot be read: " + glibLoadError());
  }
  std::optional<struct stat> status;
  bool late = false;
  const bool readAhead = ahead != nullptr && ahead->done;
  std::optional<std::string> bytes;
  if (readAhead) {
    status = ahead->status;
  } else {
    bytes = lateFor.empty() ? readDesktopFileBytes(path, maxDesktopEntryBytes, &status)
                            : readForeignDesktopFileBytes(foreignPaths_, path, lateFor,
                                                          maxDesktopEntryBytes, &status, &late);
  }
  if (late) {
    // Read again at the next scan.
    lateLookUps_ = true;
    read.signature = Signature{};
    return nullptr;
  }
  // A file never opened keeps no status, so that the next scan tries it again.
  if (!signature && status) {
    read.signature = signatureOf(*status);
    if (tooLarge(status->st_size)) return nullptr;
  }
  ++counters_.reads;
  if (readAhead ? !ahead->read : !bytes) return nullptr;
  auto entry = readAhead ? std::move(ahead->entry) : readDesktopEntry(*bytes, context_);
  if (!entry) return nullptr;
  std::size_t kept = id.size() + path.size() + entry->type.size() + entry->name.size();
  for (const auto* text : {&entry->icon, &entry->exec, &entry->tryExec, &entry->execProgramName,
                           &entry->startupWMClass}) {
    if (*text) kept += (*text)->size();
  }
  read.kept = kept;
  if (!admit(read, path)) return nullptr;
  read.application =
      std::make_shared<DesktopApplication>(DesktopApplication{id, path, std::move(*entry)});
  return read.application;
}

bool DesktopEntryIndex::admit(Read& read, const std::string& path) {
  if (keptBytes_ + read.kept <= limits_.textBytes) {
    keptBytes_ += read.kept;
    return true;
  }
  if (!textBoundReported_) {
    textBoundReported_ = true;
    diagnostics_("left out the desktop entry " + path + " and any more past it: the entries " +
                 "read hold " + std::to_string(limits_.textBytes) + " bytes of text");
  }
  // Read again at the next scan, when others may have made room.
  read.application = nullptr;
  read.signature = Signature{};
  return false;
}

void DesktopEntryIndex::watchPrograms(const std::string& searchPath) {
  searchPath_ = searchPath;
  programsStale_ = false;
  programsUncertain_ = inotify_ < 0;
  std::vector<std::string> directories;
  appendPathList(directories, searchPath.c_str());
  for (const auto& winner : winners_) {
    for (const auto* program : {&winner->entry.tryExec, &winner->entry.execProgramName}) {
      if (*program && isAbsolute(**program)) {
        directories.push_back(
            program->value().substr(0, std::max<std::size_t>(program->value().rfind('/'), 1)));
      }
    }
  }
  std::sort(directories.begin(), directories.end());
  directories.erase(std::unique(directories.begin(), directories.end()), directories.end());
  programAnchors_.clear();
  std::unordered_map<int, std::string> watches;
  // Folders named by entries or $PATH may lie on a file system that does not answer.
  std::vector<bool> late;
  const auto statuses = foreignPaths_.statuses(directories, &late);
  for (std::size_t i = 0; i < directories.size(); ++i) {
    const auto& directory = directories[i];
    // A directory that is not there is seen when it appears, by its anchor.
    programAnchors_.push_back(
        {directory, statuses[i] ? signatureOf(*statuses[i]) : Signature{}, directory});
    if (late[i]) {
      lateLookUps_ = true;
      programsUncertain_ = true;
      continue;
    }
    if (inotify_ < 0 || !programAnchors_.back().signature.exists) continue;
    const int watch = addWatch(directory, programMask, watches.size());
    if (watch >= 0) {
      watches.emplace(watch, directory);
    } else {
      programsUncertain_ = true;
    }
  }
  auto previous = std::move(programWatches_);
  programWatches_ = std::move(watches);
  for (const auto& [watch, directory] : previous) dropWatch(watch);
}

void DesktopEntryIndex::readAssociations() {
  associationsStale_ = false;
  const auto& configs = environment_.configDirectories;
  std::vector<std::string> files;
  for (const auto& directory : configs)
    files.push_back(directory + "/" + std::string(associationsFile));
  for (const auto& directory : environment_.dataDirectories) {
    files.push_back(directory + "/applications/" + std::string(associationsFile));
  }
  // The config folders are watched before their lists are read; the data directories'
  // applications folders are watched by the scan (or their changes are not certain, and they
  // are scanned again anyway). What no watch covers is looked at on every call: a config
  // folder not watched (not there yet), and a list that is a link.
  associationAnchors_.clear();
  std::unordered_map<int, std::string> watches;
  for (const auto& directory : configs) {
    const int watch = inotify_ >= 0 && UnicodeText::isValidUTF8(directory)
                          ? addWatch(directory, associationMask, watches.size())
                          : -1;
    if (watch >= 0) {
      watches.emplace(watch, directory);
    } else {
      associationAnchors_.push_back({directory, signatureOf(directory), {}});
    }
  }
  auto previous = std::move(associationWatches_);
  associationWatches_ = std::move(watches);
  for (const auto& [watch, directory] : previous) dropWatch(watch);

  associations_.clear();
  for (const auto& file : files) {
    std::optional<BrowserAssociations> lists;
    struct stat link {};
    if (lstat(file.c_str(), &link) == 0 && UnicodeText::isValidUTF8(file)) {
      std::optional<std::string> bytes;
      if (S_ISLNK(link.st_mode)) {
        // What the link leads to may lie anywhere: looked at under a deadline.
        const std::string lateFor = linkTargetOf(file);
        const Signature signature = foreignSignatureOf(file, lateFor);
        associationAnchors_.push_back({file, signature, lateFor});
        bool late = false;
        if (signature.exists) {
          bytes = readForeignDesktopFileBytes(foreignPaths_, file, lateFor, maxDesktopEntryBytes,
                                              nullptr, &late);
        }
        if (late) lateLookUps_ = true;
      } else {
        bytes = readDesktopFileBytes(file, maxDesktopEntryBytes);
      }
      if (bytes) lists = readMimeAppsList(*bytes);
    }
    associations_.push_back(std::move(lists));
  }
}

void DesktopEntryIndex::publish(const std::vector<bool>& programsFound) {
  programsFound_ = programsFound;
  std::vector<const BrowserAssociations*> lists;
  for (const auto& list : associations_) lists.push_back(list ? &*list : nullptr);
  const std::size_t configCount = environment_.configDirectories.size();
  std::vector<DesktopApplicationRef> known;
  std::vector<DesktopApplicationOpens> opens;
  known.reserve(winners_.size());
  opens.reserve(winners_.size());
  for (std::size_t i = 0; i < winners_.size(); ++i) {
    const auto& winner = winners_[i];
    if (!DesktopEntryCatalog::counts(winner->entry, programsFound[i], programsFound[i])) continue;
    known.push_back(winner);
    opens.push_back(opensWithAssociations(lists, configCount, winnerDirectories_[i], winner->id,
                                          winner->entry));
  }
  catalog_ = std::make_shared<DesktopEntryCatalog>(std::move(known), std::move(opens));
  std::lock_guard published(publishedMutex_);
  published_ = catalog_;
}

}  // namespace adapter
