// ForeignPaths: paths outside the trees the adapter walks, looked at under a deadline on threads
// that may be abandoned.
#include "mac_adapter/platform/linux/foreign_paths.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "mac_adapter/diagnostic.h"
#include "mac_adapter/platform.h"

namespace adapter {
namespace {

using Clock = std::chrono::steady_clock;

// An idle look-up thread waits this long for work before it ends.
constexpr auto idleLife = std::chrono::seconds(5);
// How long a caller waits for its look-ups before it sleeps.
constexpr auto spinFor = std::chrono::microseconds(200);

/// The folder `path` lies in; empty for a path in the root folder or a relative one.
std::string_view folderOf(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return {};
  return path.substr(0, slash);
}

}  // namespace

struct ForeignPaths::State {
  /// One run of lookAtEach's items on one thread.
  struct Job {
    std::vector<std::string> paths;
    /// The caller's numbers of the items, by position.
    std::vector<std::size_t> items;
    std::shared_ptr<const std::function<void(std::size_t)>> look;
    /// The position being looked at, or next.
    std::size_t position = 0;
    bool started = false;
    bool inItem = false;
    bool abandoned = false;
    /// Written under the mutex; read without it too, by a caller spinning for it.
    std::atomic<bool> done = false;
    /// When it was queued, then when its item in hand was started.
    Clock::time_point since;
    std::vector<char> answered;
  };

  Diagnostics diagnostics;
  Limits limits;
  std::mutex mutex;
  std::condition_variable work;
  std::condition_variable progress;
  std::deque<std::shared_ptr<Job>> queue;
  std::size_t threads = 0;
  std::size_t idle = 0;
  /// Threads in an item past its deadline.
  std::size_t held = 0;
  bool closing = false;
  bool saturationReported = false;
  /// The paths of the items held, and their folders, each counted once per item held.
  std::unordered_map<std::string, std::size_t> heldPaths;
  std::unordered_map<std::string, std::size_t> heldFolders;

  /// Whether `path`, a path below it, or a path in its folder is held.
  bool presumedLate(std::string_view path) const {
    if (heldPaths.empty()) return false;
    for (std::size_t end = 1; end <= path.size(); ++end) {
      if (end != path.size() && path[end] != '/') continue;
      const std::string prefix(path.substr(0, end));
      if (heldPaths.contains(prefix) || heldFolders.contains(prefix)) return true;
    }
    return false;
  }

  void hold(const std::string& path) {
    ++held;
    ++heldPaths[path];
    const std::string_view folder = folderOf(path);
    if (!folder.empty()) ++heldFolders[std::string(folder)];
  }

  void release(const std::string& path) {
    --held;
    if (held < threads) saturationReported = false;
    auto drop = [](std::unordered_map<std::string, std::size_t>& counts, const std::string& key) {
      const auto found = counts.find(key);
      if (found != counts.end() && --found->second == 0) counts.erase(found);
    };
    drop(heldPaths, path);
    const std::string_view folder = folderOf(path);
    if (!folder.empty()) drop(heldFolders, std::string(folder));
  }

  static void serve(const std::shared_ptr<State>& state) {
    nameCurrentThread("path-look-up");
    State& s = *state;
    std::unique_lock lock(s.mutex);
    for (;;) {
      ++s.idle;
      s.work.wait_for(lock, idleLife, [&] { return !s.queue.empty() || s.closing; });
      --s.idle;
      if (s.queue.empty()) break;
      const std::shared_ptr<Job> job = s.queue.front();
      s.queue.pop_front();
      job->started = true;
      while (job->position < job->items.size()) {
        const std::string& path = job->paths[job->position];
        if (s.presumedLate(path)) {
          ++job->position;
          continue;
        }
        job->inItem = true;
        job->since = Clock::now();
        const auto look = job->look;
        const std::size_t item = job->items[job->position];
        lock.unlock();
        (*look)(item);
        lock.lock();
        job->inItem = false;
        if (job->abandoned) {
          s.release(path);
          break;
        }
        job->answered[job->position] = 1;
        ++job->position;
        s.progress.notify_all();
      }
      if (!job->abandoned) {
        job->done = true;
        s.progress.notify_all();
      }
    }
    --s.threads;
  }
};

ForeignPaths::ForeignPaths(Diagnostics diagnostics, Limits limits)
    : state_(std::make_shared<State>()) {
  state_->diagnostics = std::move(diagnostics);
  state_->limits = limits;
  if (state_->limits.threads == 0) state_->limits.threads = 1;
}

ForeignPaths::~ForeignPaths() {
  std::lock_guard lock(state_->mutex);
  state_->closing = true;
  state_->work.notify_all();
}

ForeignPaths& ForeignPaths::shared() {
  static ForeignPaths* const paths =
      new ForeignPaths([](std::string_view message) { logDiagnostic(message); });
  return *paths;
}

std::size_t ForeignPaths::threadCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

std::vector<bool> ForeignPaths::lookAtEach(const std::vector<std::string>& paths,
                                           std::function<void(std::size_t)> look) {
  std::vector<bool> answered(paths.size(), false);
  if (paths.empty()) return answered;
  State& s = *state_;
  const auto shared = std::make_shared<const std::function<void(std::size_t)>>(std::move(look));
  std::vector<std::size_t> pending(paths.size());
  for (std::size_t i = 0; i < pending.size(); ++i) pending[i] = i;
  std::vector<std::string> messages;
  // While a look-up is held, a file system does not answer, and others on it are likely not
  // to either: then a tenth of the deadline is enough, so that many paths on one dead mount
  // cost about one deadline, not one each.
  const auto deadlineNow = [&] {
    return s.held > 0 ? std::max(s.limits.deadline / 10, std::chrono::milliseconds(1))
                      : s.limits.deadline;
  };
  std::unique_lock lock(s.mutex);
  while (true) {
    // What is late already needs no thread.
    std::erase_if(pending, [&](std::size_t item) { return s.presumedLate(paths[item]); });
    if (pending.empty()) break;
    if (s.threads >= s.limits.threads && s.idle == 0 && s.held >= s.threads) {
      if (!s.saturationReported) {
        s.saturationReported = true;
        messages.push_back("gave up on " + paths[pending.front()] + " and what is looked at " +
                           "after it: every look-up thread waits for a file system that does " +
                           "not answer");
      }
      break;
    }
    auto job = std::make_shared<State::Job>();
    job->items = std::move(pending);
    pending.clear();
    for (const std::size_t item : job->items) job->paths.push_back(paths[item]);
    job->look = shared;
    job->answered.assign(job->items.size(), 0);
    job->since = Clock::now();
    s.queue.push_back(job);
    if (s.idle == 0 && s.threads < s.limits.threads) {
      ++s.threads;
      try {
        std::thread([state = state_] { State::serve(state); }).detach();
      } catch (const std::system_error&) {
        // No thread to be had: the job waits for one of those there are, or is late.
        --s.threads;
      }
    } else {
      s.work.notify_one();
    }
    // Most look-ups take microseconds: waiting for one a moment without sleeping spares the
    // caller (often at a lowered priority) a wait for the processor to come back to it.
    lock.unlock();
    const auto spinUntil = Clock::now() + spinFor;
    while (!job->done.load(std::memory_order_acquire) && Clock::now() < spinUntil) {
      std::this_thread::yield();
    }
    lock.lock();
    while (!job->done) {
      const auto deadline = deadlineNow();
      const auto due = job->since + deadline;
      if (Clock::now() < due) {
        s.progress.wait_until(lock, due);
        continue;
      }
      if (!job->started) {
        std::erase(s.queue, job);
        messages.push_back("gave up on " + job->paths.front() +
                           ": no look-up thread was free within its deadline");
        break;
      }
      // A thread is in an item: it is left to it, and the rest go on without it.
      job->abandoned = true;
      const auto waited =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - job->since);
      const std::string& path = job->paths[job->position];
      s.hold(path);
      messages.push_back("gave up on " + path + " after " + std::to_string(waited.count()) +
                         " ms: its file system does not answer; it and the files beside it " +
                         "count as missing until it does");
      pending.assign(job->items.begin() + static_cast<std::ptrdiff_t>(job->position) + 1,
                     job->items.end());
      break;
    }
    for (std::size_t at = 0; at < job->position; ++at) {
      answered[job->items[at]] = job->answered[at] != 0;
    }
  }
  lock.unlock();
  for (const auto& message : messages) s.diagnostics(message);
  return answered;
}

std::vector<std::optional<struct stat>> ForeignPaths::statuses(
    const std::vector<std::string>& paths, std::vector<bool>* late,
    const std::vector<std::string>* lateFor) {
  // Written by the look-up threads, each item its own; read here only where answered.
  const auto found = std::make_shared<std::vector<std::optional<struct stat>>>(paths.size());
  const auto names = std::make_shared<const std::vector<std::string>>(paths);
  const auto answered =
      lookAtEach(lateFor != nullptr ? *lateFor : paths, [found, names](std::size_t i) {
        struct stat status {};
        if (::stat((*names)[i].c_str(), &status) == 0) (*found)[i] = status;
      });
  std::vector<std::optional<struct stat>> result(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (answered[i]) result[i] = (*found)[i];
  }
  if (late != nullptr) {
    late->assign(paths.size(), false);
    for (std::size_t i = 0; i < paths.size(); ++i) (*late)[i] = !answered[i];
  }
  return result;
}

std::optional<struct stat> ForeignPaths::status(const std::string& path, bool* late) {
  std::vector<bool> lateness;
  auto result = statuses({path}, &lateness);
  if (late != nullptr) *late = lateness[0];
  return result[0];
}

int ForeignPaths::open(const std::string& path, int flags, struct stat* status, bool* late) {
  struct Opened {
    int fd = -1;
    struct stat status {};
    ~Opened() {
      if (fd >= 0) ::close(fd);
    }
  };
  // A descriptor opened after the caller gave up is closed with the last owner of `opened`.
  const auto opened = std::make_shared<Opened>();
  const auto answered = lookAtEach({path}, [opened, path, flags](std::size_t) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return;
    if (::fstat(fd, &opened->status) != 0) {
      ::close(fd);
      return;
    }
    opened->fd = fd;
  });
  if (late != nullptr) *late = !answered[0];
  if (!answered[0] || opened->fd < 0) return -1;
  if (status != nullptr) *status = opened->status;
  return std::exchange(opened->fd, -1);
}

std::string linkTargetOf(const std::string& link) {
  char target[PATH_MAX];
  const ssize_t length = readlink(link.c_str(), target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return link;
  std::string named(target, static_cast<std::size_t>(length));
  if (named.front() == '/') return named;
  const auto slash = link.rfind('/');
  return slash == std::string::npos ? named : link.substr(0, slash + 1) + named;
}

}  // namespace adapter
