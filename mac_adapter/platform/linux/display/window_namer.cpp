// WindowNamer: window namings worked out on worker threads and kept, each asked for once.
#include "mac_adapter/platform/linux/display/window_namer.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "mac_adapter/platform.h"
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

// Owned jointly by the namer and its detached workers, so a worker stuck in a process's files
// still has valid state after the namer is gone.
struct WindowNamer::State {
  Entries entries;
  ProcessFacts facts;
  std::function<void()> onNamed;

  // Guards the members below and, once workers run, `onNamed`. `entries` and `facts` are set
  // before any worker starts and are read without it.
  std::mutex mutex;
  std::condition_variable changed;
  struct Kept {
    WindowNaming naming;
    Clock::time_point at;
  };
  // During a refresh a key is both here and in `inFlight`.
  std::map<WindowNamingKey, Kept> kept;
  /// Queued or being worked out, since when.
  std::map<WindowNamingKey, Clock::time_point> inFlight;
  std::deque<WindowNamingKey> queue;
  int workers = 0;
  int readingEntries = 0;
  bool closed = false;
  std::shared_ptr<const ExecPrograms> programs;

  /// Queues `key` and makes sure a worker will take it. Called with `mutex` held.
  void enqueue(const std::shared_ptr<State>& self, const WindowNamingKey& key) {
    // `emplace` leaves the time of an earlier request alone, so the patience in `awaitNamings`
    // counts from the first ask.
    if (closed || !inFlight.emplace(key, Clock::now()).second) return;
    queue.push_back(key);
    // At the limit the key just stays queued; a running worker takes it on a later round.
    if (workers >= maxWorkers) return;
    ++workers;
    std::thread([self] { work(self); }).detach();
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
  while (!state->closed && !state->queue.empty()) {
    const WindowNamingKey key = state->queue.front();
    state->queue.pop_front();
    // Raised under the same lock as the `closed` check, so the destructor cannot miss a worker
    // about to call `entries`.
    ++state->readingEntries;
    lock.unlock();

    const auto catalog = state->entries();
    lock.lock();
    --state->readingEntries;
    state->changed.notify_all();
    // The local copy keeps these programs alive while unlocked, even if another worker replaces
    // the shared ones.
    auto programs = state->programs;
    if (catalog && (!programs || &programs->catalog() != catalog.get())) {
      programs = state->programs = std::make_shared<const ExecPrograms>(catalog);
    }
    lock.unlock();

    // The files of another process: what may hang, and holds only this worker.
    WindowApplicationFacts facts = state->facts(key.pid);
    facts.gtkApplicationId = key.gtkApplicationId;
    facts.wmInstance = key.instance;
    facts.wmClass = key.className;
    WindowNaming naming;
    if (programs) {
      if (const auto* entry = matchWindowApplication(programs->catalog(), facts, programs.get())) {
        naming.entry = DesktopApplicationRef(catalog, entry);
      }
    }

    lock.lock();
    if (state->kept.size() >= maxKept) state->kept.clear();
    auto& kept = state->kept[key];
    // A default `at` marks a slot just created. Without that test, a first naming with no entry
    // would equal the empty slot and go unreported.
    const bool news = kept.at == Clock::time_point() || !sameNaming(kept.naming, naming);
    kept = {std::move(naming), Clock::now()};
    state->inFlight.erase(key);
    state->changed.notify_all();
    if (news && state->onNamed) {
      // Copied because the destructor clears the member, and called unlocked so that the callback
      // can ask the namer again without deadlock.
      const auto onNamed = state->onNamed;
      lock.unlock();
      onNamed();
      lock.lock();
    }
  }
  // The lock is held from the empty-queue check to here, so `enqueue` never counts on a worker
  // that has decided to end.
  --state->workers;
}

WindowApplicationFacts WindowNamer::processFactsFromProc(std::int32_t pid) {
  WindowApplicationFacts facts;
  facts.sandboxId = sandboxApplicationId(pid);
  facts.executable = executableOf(pid);
  return facts;
}

}  // namespace adapter
