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
#include "mac_adapter/platform/linux/desktop_entries/desktop_file_bytes.h"
#include "mac_adapter/platform/linux/desktop_entries/glib_key_file.h"

namespace adapter {
namespace {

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
constexpr const char* defaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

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

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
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
  if (program.empty()) return false;
  if (isAbsolute(program)) return isExecutableFile(program);
  const char* path = std::getenv("PATH");
  std::vector<std::string> directories;
  appendPathList(directories, path != nullptr ? path : defaultSearchPath);
  return std::any_of(directories.begin(), directories.end(), [&](const std::string& directory) {
    return isExecutableFile(directory + "/" + program);
  });
}

bool DesktopEntryIndex::Signature::operator==(const Signature& other) const {
  if (exists != other.exists) return false;
  if (!exists) return true;
  return device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
         changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

DesktopEntryIndex::DesktopEntryIndex(Diagnostics diagnostics)
    : diagnostics_(std::move(diagnostics)),
      catalog_(std::make_shared<DesktopEntryCatalog>(std::vector<DesktopApplicationRef>{})) {}

DesktopEntryIndex::~DesktopEntryIndex() {
  if (inotify_ >= 0) close(inotify_);
}

DesktopEntryIndex::Signature DesktopEntryIndex::signatureOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {};
  return signatureOf(info);
}

DesktopEntryIndex::Signature DesktopEntryIndex::signatureOf(const struct stat& status) {
  return {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim, true};
}

std::shared_ptr<const DesktopEntryCatalog> DesktopEntryIndex::catalog(
    const std::vector<std::string>& dataDirectories, const std::string& locale) {
  std::lock_guard lock(mutex_);
  if (!started_ || dataDirectories != dataDirectories_ || locale != locale_) {
    if (locale != locale_) reads_.clear();
    dataDirectories_ = dataDirectories;
    locale_ = locale;
    startAfresh();
  }
  drainEvents();
  const bool rescan = stale_ || uncertain_ || moved(anchors_);
  if (rescan) scan();

  const char* path = std::getenv("PATH");
  const std::string searchPath = path != nullptr ? path : defaultSearchPath;
  if (rescan || programsStale_ || programsUncertain_ || searchPath != searchPath_ ||
      moved(programAnchors_)) {
    // Watched before they are looked at, so a program installed meanwhile is not missed.
    watchPrograms(searchPath);
    std::vector<bool> found;
    found.reserve(winners_.size());
    // Entries share a few TryExec programs (a suite's, a shell); each is looked for once.
    std::unordered_map<std::string_view, bool> programs;
    for (const auto& winner : winners_) {
      const auto& tryExec = winner->entry.tryExec;
      if (!tryExec) {
        found.push_back(false);
        continue;
      }
      const auto [program, added] = programs.try_emplace(*tryExec, false);
      if (added) program->second = tryExecProgramFound(*tryExec);
      found.push_back(program->second);
    }
    if (rescan || found != tryExecFound_) publish(found);
  }
  return catalog_;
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
  anchors_.clear();
  programAnchors_.clear();
  winners_.clear();
  started_ = true;
  stale_ = true;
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
      // A watch given up (ours, or that of a folder gone, whose removal came first) is news
      // of nothing.
      if ((event->mask & IN_IGNORED) == 0) {
        const bool programs = programWatches_.contains(event->wd);
        programsStale_ = programsStale_ || programs || event->wd < 0;
        stale_ = stale_ || !programs || watches_.contains(event->wd);
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

bool DesktopEntryIndex::moved(const std::vector<Anchor>& anchors) {
  return std::any_of(anchors.begin(), anchors.end(), [](const Anchor& anchor) {
    return !(signatureOf(anchor.path) == anchor.signature);
  });
}

void DesktopEntryIndex::scan() {
  ++counters_.scans;
  stale_ = false;
  uncertain_ = inotify_ < 0;
  anchors_.clear();
  winners_.clear();
  std::unordered_map<int, std::string> watches;
  std::unordered_set<std::string> seenIds;
  std::vector<std::pair<dev_t, ino_t>> visited;
  for (auto& [path, read] : reads_) read.seen = false;
  for (const auto& dataDirectory : dataDirectories_) {
    if (!UnicodeText::isValidUTF8(dataDirectory)) continue;
    const std::string root = dataDirectory + "/applications";
    Anchor anchor{root, signatureOf(root)};
    anchors_.push_back(anchor);
    if (anchor.signature.exists) walk(root, "", 0, watches, seenIds, visited);
  }
  std::erase_if(reads_, [](const auto& item) { return !item.second.seen; });
  for (const auto& [watch, path] : watches_) {
    if (!watches.contains(watch) && !programWatches_.contains(watch) && inotify_ >= 0) {
      inotify_rm_watch(inotify_, watch);
    }
  }
  watches_ = std::move(watches);
}

void DesktopEntryIndex::walk(const std::string& directory, const std::string& prefix, int depth,
                             std::unordered_map<int, std::string>& watches,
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
    const int watch = inotify_add_watch(inotify_, directory.c_str(), watchMask);
    if (watch >= 0) {
      watches.emplace(watch, directory);
    } else {
      uncertain_ = true;
    }
  }
  for (const auto& [name, type] : sortedEntries(directory)) {
    if (!UnicodeText::isValidUTF8(name)) continue;
    const bool isDesktopFile = name.size() > desktopSuffix.size() && name.ends_with(desktopSuffix);
    // A regular file is no folder and no link: nothing to look up unless it may be read.
    if (type == DT_REG && !isDesktopFile) continue;
    const std::string path = directory + "/" + name;
    if (type == DT_REG && !reads_.contains(path)) {
      // Never read: its status comes with the reading, and one look-up fewer in a first
      // listing of thousands of files.
      std::string id = prefix + name.substr(0, name.size() - desktopSuffix.size());
      if (seenIds.contains(id)) continue;
      auto application = load(path, id, std::nullopt);
      if (!application) continue;
      seenIds.insert(std::move(id));
      winners_.push_back(std::move(application));
      continue;
    }
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0) continue;
    const bool isLink = S_ISLNK(link.st_mode);
    const Signature signature =
        isLink ? signatureOf(path) : Signature{link.st_dev,  link.st_ino,  link.st_size,
                                               link.st_mtim, link.st_ctim, true};
    // The watch on this folder sees a link replaced, not its target changing or appearing.
    if (isLink) anchors_.push_back({path, signature});
    if (!signature.exists) continue;
    const bool isDirectory =
        isLink ? (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) : S_ISDIR(link.st_mode);
    if (isDirectory) {
      walk(path, prefix + name + "-", depth + 1, watches, seenIds, visited);
      continue;
    }
    if (!isDesktopFile) continue;
    std::string id = prefix + name.substr(0, name.size() - desktopSuffix.size());
    if (seenIds.contains(id)) continue;
    auto application = load(path, id, signature);
    if (!application) continue;
    seenIds.insert(std::move(id));
    winners_.push_back(std::move(application));
  }
}

DesktopApplicationRef DesktopEntryIndex::load(const std::string& path, const std::string& id,
                                              const std::optional<Signature>& signature) {
  Read& read = reads_[path];
  read.seen = true;
  if (signature && read.signature.exists && read.signature == *signature) {
    if (!read.application || read.application->id == id) return read.application;
    auto renamed = std::make_shared<DesktopApplication>(*read.application);
    renamed->id = id;
    read.application = renamed;
    return read.application;
  }
  read.application = nullptr;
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
  const auto bytes = readDesktopFileBytes(path, maxDesktopEntryBytes, &status);
  // A file never opened keeps no status, so that the next scan tries it again.
  if (!signature && status) {
    read.signature = signatureOf(*status);
    if (tooLarge(status->st_size)) return nullptr;
  }
  ++counters_.reads;
  if (!bytes) return nullptr;
  auto entry = readDesktopEntry(*bytes, locale_);
  if (!entry) return nullptr;
  read.application =
      std::make_shared<DesktopApplication>(DesktopApplication{id, path, std::move(*entry)});
  return read.application;
}

void DesktopEntryIndex::watchPrograms(const std::string& searchPath) {
  searchPath_ = searchPath;
  programsStale_ = false;
  programsUncertain_ = inotify_ < 0;
  std::vector<std::string> directories;
  appendPathList(directories, searchPath.c_str());
  for (const auto& winner : winners_) {
    const auto& tryExec = winner->entry.tryExec;
    if (tryExec && isAbsolute(*tryExec)) {
      directories.push_back(tryExec->substr(0, std::max<std::size_t>(tryExec->rfind('/'), 1)));
    }
  }
  std::sort(directories.begin(), directories.end());
  directories.erase(std::unique(directories.begin(), directories.end()), directories.end());
  programAnchors_.clear();
  std::unordered_map<int, std::string> watches;
  for (const auto& directory : directories) {
    // A directory that is not there is seen when it appears, by its anchor.
    programAnchors_.push_back({directory, signatureOf(directory)});
    if (inotify_ < 0 || !programAnchors_.back().signature.exists) continue;
    const int watch = inotify_add_watch(inotify_, directory.c_str(), programMask);
    if (watch >= 0) {
      watches.emplace(watch, directory);
    } else {
      programsUncertain_ = true;
    }
  }
  for (const auto& [watch, directory] : programWatches_) {
    if (!watches.contains(watch) && !watches_.contains(watch) && inotify_ >= 0) {
      inotify_rm_watch(inotify_, watch);
    }
  }
  programWatches_ = std::move(watches);
}

void DesktopEntryIndex::publish(const std::vector<bool>& tryExecFound) {
  tryExecFound_ = tryExecFound;
  std::vector<DesktopApplicationRef> known;
  known.reserve(winners_.size());
  for (std::size_t i = 0; i < winners_.size(); ++i) {
    if (DesktopEntryCatalog::counts(winners_[i]->entry, tryExecFound[i]))
      known.push_back(winners_[i]);
  }
  catalog_ = std::make_shared<DesktopEntryCatalog>(std::move(known));
}

}  // namespace adapter
