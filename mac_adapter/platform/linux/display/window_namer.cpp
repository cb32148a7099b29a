// WindowNamer: window namings worked out on worker threads and kept, each asked for once.
#include "mac_adapter/platform/linux/display/window_namer.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "mac_adapter/platform.h"
#include "mac_adapter/platform/linux/processes/process_launch.h"
#include "mac_adapter/platform/linux/processes/sandbox_identity.h"

namespace adapter {
namespace {

using Clock = std::chrono::steady_clock;

/// More namings than any display has windows; past it the oldest are forgotten.
constexpr std::size_t maxKept = 4096;

// Compares contents, not pointers, so a reloaded catalog with the same id, path and name is no
// news. Two namings without an entry are equal; one with and one without differ.
bool sameNaming(const WindowNaming& a, const WindowNaming& b) {
  if (!a.entry || !b.entry) return !a.entry && !b.entry;
  return a.entry->id == b.entry->id && a.entry->path == b.entry->path &&
         a.entry->entry.name == b.entry->entry.name;
}

/// The path of the process's executable, when it can be read.
std::optional<std::string> executableOf(std::int32_t pid) {
  char buffer[4096];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const auto length = readlink(link.c_str(), buffer, sizeof buffer);
  // `readlink` adds no NUL and cuts silently, so a completely filled buffer may be a cut path and
  // counts as unreadable.
  if (length <= 0 || static_cast<std::size_t>(length) == sizeof buffer) return std::nullopt;
  std::string path(buffer, static_cast<std::size_t>(length));
  // A replaced executable (a package upgraded under a running program) reads so.
  constexpr std::string_view deleted = " (deleted)";
  // "/usr/bin/app (deleted)" is 22 characters; dropping 10 leaves "/usr/bin/app".
  if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
  return path;
}

}  // namespace

struct WindowNamer::State {
  Entries entries;
  ProcessFacts facts;
  std::function<void()> onNamed;

  std::mutex mutex;
  std::condition_variable changed;
  struct Kept {
    WindowNaming naming;
    Clock::time_point at;
  };
  std::map<WindowNamingKey, Kept> kept;
  /// Queued or being worked out, since when.
  std::map<WindowNamingKey, Clock::time_point> inFlight;
  std::deque<WindowNamingKey> queue;
  /// The processes whose windows a worker names now: one worker at a time per process.
  std::set<std::int32_t> claimed;
  /// The processes whose facts a worker reads now, since when.
  std::map<std::int32_t, Clock::time_point> reading;
  int workers = 0;
  bool watching = false;
  int readingEntries = 0;
  bool closed = false;
  std::shared_ptr<const ExecPrograms> programs;

  /// The first queued key whose process no worker names; queue.end() when none.
  std::deque<WindowNamingKey>::iterator nextRunnable() {
    return std::find_if(queue.begin(), queue.end(),
                        [&](const WindowNamingKey& key) { return !claimed.contains(key.pid); });
  }

  /// The workers held by a process's files for longer than stallAfter, and when the next
  /// one will have been (Clock::time_point::max() when no other worker reads).
  std::pair<int, Clock::time_point> stalls(Clock::time_point now) const {
    int stalled = 0;
    auto next = Clock::time_point::max();
    for (const auto& [pid, since] : reading) {
      if (now - since >= stallAfter) {
        ++stalled;
      } else {
        next = std::min(next, since + stallAfter);
      }
    }
    return {stalled, next};
  }

  /// Starts workers while work waits that no worker can take, fewer than maxWorkers are
  /// unstalled and fewer than maxThreads run; and a watcher while only a stall could make
  /// room. Called with `mutex` held.
  void startWorkers(const std::shared_ptr<State>& self) {
    if (closed) return;
    const int stalled = stalls(Clock::now()).first;
    // The processes waiting to be named that no worker names now; each worker not held by a
    // stall takes the next of them itself.
    std::set<std::int32_t> waiting;
    for (const auto& key : queue) {
      if (!claimed.contains(key.pid)) waiting.insert(key.pid);
    }
    const int runnable = static_cast<int>(waiting.size());
    int idle = workers - static_cast<int>(claimed.size());
    for (int wanted = runnable - idle; wanted > 0; --wanted) {
      if (workers - stalled >= maxWorkers || workers >= maxThreads) break;
      ++workers;
      ++idle;
      std::thread([self] { work(self); }).detach();
    }
    if (runnable > idle && workers < maxThreads && !watching) {
      watching = true;
      std::thread([self] { watch(self); }).detach();
    }
  }

  /// Queues `key` and makes sure a worker will take it. Called with `mutex` held.
  void enqueue(const std::shared_ptr<State>& self, const WindowNamingKey& key) {
    if (closed || !inFlight.emplace(key, Clock::now()).second) return;
    queue.push_back(key);
    startWorkers(self);
  }
};

WindowNamer::WindowNamer(Entries entries, std::function<void()> onNamed, ProcessFacts facts)
    : state_(std::make_shared<State>()) {
  state_->entries = std::move(entries);
  state_->facts = std::move(facts);
  state_->onNamed = std::move(onNamed);
}

WindowNamer::~WindowNamer() {
  std::unique_lock lock(state_->mutex);
  state_->closed = true;
  state_->onNamed = nullptr;
  state_->queue.clear();
  // Only calls to `entries` are waited for; waiting for `facts` too could block for as long as a
  // process's files hang.
  state_->changed.wait(lock, [&] { return state_->readingEntries == 0; });
}

std::optional<WindowNaming> WindowNamer::known(const WindowNamingKey& key) {
  std::lock_guard lock(state_->mutex);
  const auto found = state_->kept.find(key);
  if (found == state_->kept.end()) {
    state_->enqueue(state_, key);
    return std::nullopt;
  }
  // A naming 2.5 s old is returned and queued again; one 1.5 s old is only returned.
  if (Clock::now() - found->second.at > refreshAfter) state_->enqueue(state_, key);
  return found->second.naming;
}

std::optional<WindowNaming> WindowNamer::waitFor(const WindowNamingKey& key,
                                                 Clock::time_point deadline) {
  // `known` takes the mutex itself, so it must run before the lock below. An old naming also ends
  // the wait here.
  if (auto naming = known(key)) return naming;
  std::unique_lock lock(state_->mutex);
  state_->changed.wait_until(lock, deadline, [&] { return state_->kept.contains(key); });
  const auto found = state_->kept.find(key);
  if (found == state_->kept.end()) return std::nullopt;
  return found->second.naming;
}

void WindowNamer::awaitNamings(const std::vector<WindowNamingKey>& keys, Clock::time_point deadline,
                               std::chrono::milliseconds patience) {
  // Everything is queued before the first wait, so the workers share the keys out.
  for (const auto& key : keys) known(key);
  std::unique_lock lock(state_->mutex);
  for (const auto& key : keys) {
    const auto asked = state_->inFlight.find(key);
    if (asked == state_->inFlight.end()) continue;
    // With a patience of 200 ms, a key asked for 150 ms ago is waited for 50 ms more.
    const auto until = std::min(deadline, asked->second + patience);
    state_->changed.wait_until(lock, until, [&] { return !state_->inFlight.contains(key); });
  }
}

void WindowNamer::work(const std::shared_ptr<State>& state) {
  nameCurrentThread("window-naming");
  std::unique_lock lock(state->mutex);
  while (!state->closed) {
    const auto next = state->nextRunnable();
    if (next == state->queue.end()) break;
    const WindowNamingKey key = *next;
    state->queue.erase(next);
    state->claimed.insert(key.pid);
    ++state->readingEntries;
    lock.unlock();

    const auto catalog = state->entries();
    lock.lock();
    --state->readingEntries;
    state->changed.notify_all();
    auto programs = state->programs;
    if (catalog && (!programs || &programs->catalog() != catalog.get())) {
      programs = state->programs = std::make_shared<const ExecPrograms>(catalog);
    }
    // The files of another process: what may hang, and holds only this worker and the
    // namings of that process's other windows, which wait for it.
    state->reading.emplace(key.pid, Clock::now());
    lock.unlock();
    WindowApplicationFacts facts = state->facts(key.pid);
    lock.lock();
    state->reading.erase(key.pid);
    lock.unlock();

    facts.applicationId = key.applicationId;
    facts.wmInstance = key.instance;
    facts.wmClass = key.className;
    facts.transientFor = key.transientFor;
    WindowNaming naming;
    if (programs) {
      if (const auto* entry = matchWindowApplication(programs->catalog(), facts, programs.get())) {
        naming.entry = DesktopApplicationRef(catalog, entry);
      }
    }

    lock.lock();
    if (state->kept.size() >= maxKept) state->kept.clear();
    auto& kept = state->kept[key];
    const bool news = kept.at == Clock::time_point() || !sameNaming(kept.naming, naming);
    kept = {std::move(naming), Clock::now()};
    state->inFlight.erase(key);
    state->claimed.erase(key.pid);
    state->changed.notify_all();
    if (news && state->onNamed) {
      const auto onNamed = state->onNamed;
      lock.unlock();
      onNamed();
      lock.lock();
    }
  }
  --state->workers;
  state->changed.notify_all();
}

void WindowNamer::watch(const std::shared_ptr<State>& state) {
  nameCurrentThread("window-naming");
  std::unique_lock lock(state->mutex);
  while (!state->closed && state->nextRunnable() != state->queue.end() &&
         state->workers < maxThreads) {
    // Until the next worker reading a process's files has been at it for stallAfter (a
    // worker started a moment ago may not be reading yet); woken early by any change, and
    // the workers are counted again either way.
    const auto now = Clock::now();
    state->changed.wait_until(lock, std::min(state->stalls(now).second, now + stallAfter));
    state->startWorkers(state);
  }
  state->watching = false;
}

WindowApplicationFacts WindowNamer::processFactsFromProc(std::int32_t pid) {
  WindowApplicationFacts facts;
  facts.sandboxId = sandboxApplicationId(pid);
  facts.executable = executableOf(pid);
  facts.arguments = processCommandLine(pid);
  facts.launchedDesktopFile = processLaunchedDesktopFile(pid);
  return facts;
}

}  // namespace adapter
