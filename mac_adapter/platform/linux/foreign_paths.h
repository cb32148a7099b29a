// ForeignPaths: paths outside the trees the adapter walks, looked at under a deadline on threads
// that may be abandoned.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace adapter {

/// The bounds of a ForeignPaths.
struct ForeignPathLimits {
  /// How long one look-up may take.
  std::chrono::milliseconds deadline{1000};
  /// The most look-up threads, held or not.
  std::size_t threads = 16;
};

/// Looks at paths the adapter does not own (programs named by desktop entries, the targets of
/// links, icon files) on look-up threads of its own, each look-up under a deadline, so that a
/// file system that never answers (a dead NFS, sshfs or gvfs mount, another process's root on
/// one) holds up only the caller that needs that path, and that caller only until the deadline.
///
/// A look-up that misses its deadline is late: it counts as not answered, its path is reported
/// in one diagnostic, and until the abandoned look-up returns that path, every path below it
/// and every other path in its folder are late at once, without a thread (the folder holding a
/// path that does not answer is taken for being on the same file system). Once it returns, the
/// next look-up of those paths is made afresh: nothing late is kept as missing.
/// While any look-up is held so, others get a tenth of the deadline: paths on one dead mount
/// in many folders cost about one deadline in all, not one each.
/// At most `Limits::threads` look-up threads exist; while each is held past its deadline, new
/// look-ups are late at once, and a look-up that finds no thread free within its deadline is
/// late too. Idle threads end after a few seconds. Safe to use from several threads at once.
class ForeignPaths {
 public:
  using Diagnostics = std::function<void(std::string_view)>;

  using Limits = ForeignPathLimits;

  explicit ForeignPaths(Diagnostics diagnostics, Limits limits = {});
  /// Does not wait for look-ups held by a file system: their threads end when they return.
  ~ForeignPaths();
  ForeignPaths(const ForeignPaths&) = delete;
  ForeignPaths& operator=(const ForeignPaths&) = delete;

  /// Runs `look(i)` for each item i of `paths` in order, one after another on one look-up
  /// thread while they answer, `paths[i]` being the path item i looks at (what a late one makes
  /// late); answers whether each item answered within its deadline, which counts from the
  /// moment the item is started (or, for the first, queued). An item late is skipped and the
  /// rest go on on another thread. `look` may run after this call has returned (for an item
  /// that was late): it must own what it touches and write only its own item's result, which
  /// the caller reads only for items that answered.
  std::vector<bool> lookAtEach(const std::vector<std::string>& paths,
                               std::function<void(std::size_t)> look);

  /// The status of the file at `path` (links followed); nothing when there is none or the
  /// look-up is late (then `*late` is set, when given).
  std::optional<struct stat> status(const std::string& path, bool* late = nullptr);

  /// The statuses of `paths`, as status() each, in one run; `late`, when given, receives which
  /// were late. `lateFor`, when given, holds for each path what it is late for (linkTargetOf),
  /// in place of the path itself.
  std::vector<std::optional<struct stat>> statuses(
      const std::vector<std::string>& paths, std::vector<bool>* late = nullptr,
      const std::vector<std::string>* lateFor = nullptr);

  /// The descriptor of `path` opened with `flags` (O_CLOEXEC added), whose status fills
  /// `*status`; the caller's to close. -1 when it cannot be opened or stated, or is late.
  int open(const std::string& path, int flags, struct stat* status, bool* late = nullptr);

  /// Look-up threads in existence now, held ones included.
  std::size_t threadCount() const;

  /// The instance the adapter's look-ups share, with the default deadline; its diagnostics go
  /// to standard error. Never destroyed.
  static ForeignPaths& shared();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

/// The path a link at `link` names, made absolute against the link's folder; `link` itself
/// when it is no link. What a look-up through the link is late for, so that a link inside the
/// trees does not make its own folder late.
std::string linkTargetOf(const std::string& link);

}  // namespace adapter
