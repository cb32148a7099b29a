// DirectoryListings: stat each directory once a round, readdir it when it changed or is too fresh.
#include "mac_adapter/platform/linux/icons/directory_listings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "mac_adapter/diagnostic.h"

namespace adapter {
namespace {

// Answers which names a directory holds while touching the disk as little as possible. A round
// number stamped on each cached listing limits the examination to one per round; within it, a
// status check decides whether the stored names still hold or the directory is read again.
// Symbolic links pass a check against the round's roots first. Failures leave a listing marked
// absent, which is retried in the next round.
bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

/// `path` resolved to an absolute path without links, or nothing.
std::optional<std::string> resolved(const std::string& path) {
  std::unique_ptr<char, void (*)(void*)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

}  // namespace

void DirectoryListings::beginRound(const std::vector<std::string>& allowedRoots) {
  ++round_;
  allowedRoots_.clear();
  // Taken from the argument, not from the resolved list: if none of the given roots resolves,
  // every link is refused rather than followed.
  linksRestricted_ = !allowedRoots.empty();
  for (const std::string& root : allowedRoots) {
    if (auto real = resolved(root)) allowedRoots_.push_back(std::move(*real));
  }
}

bool DirectoryListings::linkAllowed(const std::string& path) {
  if (!linksRestricted_) return true;
  if (auto target = resolved(path)) {
    for (const std::string& root : allowedRoots_) {
      // The slash test stops a root of /a/icons from matching /a/icons-old. The root "/" needs its
      // own case, as its slash is already part of the prefix.
      if (*target == root || (target->starts_with(root) && (*target)[root.size()] == '/') ||
          root == "/") {
        return true;
      }
    }
  }
  if (!warnedOfLink_) {
    warnedOfLink_ = true;
    logDiagnostic("icon folder " + path +
                  " links outside the icon folders; such links are not followed");
  }
  return false;
}

const std::unordered_set<std::string>* DirectoryListings::names(const std::string& path) {
  auto found = listings_.find(path);
  if (found == listings_.end()) {
    if (listings_.size() >= maxDirectories) listings_.clear();
    found = listings_.emplace(path, Listing{}).first;
    // round_ starts at 1 and only grows, so 0 marks the new entry as not yet examined.
    found->second.round = 0;
  }
  Listing& listing = found->second;
  if (listing.round != round_) {
    listing.round = round_;
    read(path, listing);
  }
  return listing.exists ? &listing.names : nullptr;
}

void DirectoryListings::read(const std::string& path, Listing& listing) {
  struct stat status {};
  // lstat reports the link itself, so linkAllowed can decide before stat follows it.
  bool found = ::lstat(path.c_str(), &status) == 0;
  if (found && S_ISLNK(status.st_mode)) {
    found = linkAllowed(path) && ::stat(path.c_str(), &status) == 0;
  }
  if (!found || !S_ISDIR(status.st_mode)) {
    listing = Listing{false, 0, 0, {}, {}, false, round_, {}};
    return;
  }
  if (listing.exists && !listing.racy && listing.device == status.st_dev &&
      listing.inode == status.st_ino && sameTime(listing.changed, status.st_ctim) &&
      sameTime(listing.modified, status.st_mtim)) {
    return;
  }
  // Read before the listing starts, so the time spent listing cannot make the last change look
  // older than it was.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  ++reads_;
  // Marked absent until the listing is complete, so each early return below leaves no stale names
  // visible.
  listing.exists = false;
  listing.names.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), &::closedir);
  if (!dir) {
    ::close(fd);
    return;
  }
  // The times of the directory as it was opened: a change during the listing makes them
  // differ next round, so it is listed again then.
  struct stat opened {};
  // A directory swapped in after the link was checked is not listed.
  if (::fstat(fd, &opened) != 0 || opened.st_dev != status.st_dev ||
      opened.st_ino != status.st_ino) {
    return;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (listing.names.size() >= maxNames) {
      logDiagnostic("icon directory " + path + " holds too many files; only some are used");
      break;
    }
    listing.names.emplace(name);
  }
  listing.exists = true;
  listing.device = opened.st_dev;
  listing.inode = opened.st_ino;
  listing.changed = opened.st_ctim;
  listing.modified = opened.st_mtim;
  const std::int64_t lastChange =
      std::max(nanoseconds(opened.st_ctim), nanoseconds(opened.st_mtim));
  // A directory changed 1 second ago is inside the 2 second window and is read again next round;
  // at 3 seconds its times are trusted.
  listing.racy = nanoseconds(now) - lastChange < racyWindowNs;
}

}  // namespace adapter
