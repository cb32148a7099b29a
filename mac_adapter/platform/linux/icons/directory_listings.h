// DirectoryListings: directory names listed once and listed again when a directory changes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace adapter {

/// A cache of directory listings kept current by re-examining each directory once per
/// round. A directory reached through a symbolic link is listed only when the link's target
/// lies inside one of the round's allowed roots; others count as absent, with one diagnostic
/// for the process. a directory whose device, inode, change or modification time differ from when it
/// was listed is listed again. A listing taken within `racyWindow` of the directory's last
/// change is not trusted (a second change in the same clock tick would leave the times
/// alone) and is taken again in later rounds until the directory has been quiet that long.
/// Not thread-safe.
class DirectoryListings {
 public:
  /// The most names kept from one directory; later ones are left out, with a diagnostic.
  static constexpr std::size_t maxNames = 100000;
  /// The most directories cached; the cache is emptied when it would grow past this. Room for
  /// every folder one icon look-up may examine (IconThemeLookup::maxFolderVisits) and their
  /// parents, so that one look-up never lists a folder twice.
  static constexpr std::size_t maxDirectories = 50000;
  /// How long after its last change a directory's listing is taken again each round.
  static constexpr std::int64_t racyWindowNs = 2'000'000'000;

  /// Starts a round: each directory is examined at most once per round. Links are followed
  /// only to targets inside `allowedRoots` (each resolved as it is now); with none given,
  /// every link is followed.
  void beginRound(const std::vector<std::string>& allowedRoots = {});

  /// The names in the directory at `path` (following symbolic links), or null when it is
  /// not a directory or cannot be read. Valid until the next call.
  const std::unordered_set<std::string>* names(const std::string& path);

  /// How many directories have been read from disk so far (for tests and benchmarks).
  std::uint64_t readCount() const { return reads_; }

 private:
  struct Listing {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};
    timespec modified{};
    bool racy = true;
    std::uint64_t round = 0;
    std::unordered_set<std::string> names;
  };
  void read(const std::string& path, Listing& listing);
  /// Whether the link at `path` leads inside an allowed root.
  bool linkAllowed(const std::string& path);

  std::unordered_map<std::string, Listing> listings_;
  std::uint64_t round_ = 1;
  std::uint64_t reads_ = 0;
  /// The resolved allowed roots of this round; empty: every link is followed.
  std::vector<std::string> allowedRoots_;
  bool linksRestricted_ = false;
  bool warnedOfLink_ = false;
};

}  // namespace adapter
