// EntryProcesses: a worker that scans /proc for the processes running an entry's program.
#include "mac_adapter/platform/linux/display/wayland/entry_processes.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "mac_adapter/platform.h"
#include "mac_adapter/platform/linux/processes/proc_applications.h"
#include "mac_adapter/platform/linux/small_file.h"

namespace adapter {

namespace {

// Once this many ids wait, known() queues no more; it still returns what it has, and a later call
// can queue the id.
constexpr std::size_t maxQueued = 256;
// Past this many answers the map is emptied whole rather than trimmed, so an entry is searched for
// again when next asked about.
constexpr std::size_t maxKept = 1024;
/// Bytes of a process's environment read at most (the kernel's own limit for one exec's
/// arguments and environment is far larger; a block this big names no compositor anyway).
constexpr std::size_t maxEnvironmentBytes = 256 * 1024;

std::optional<std::string> executableOf(std::int32_t pid) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char buffer[4096];
  const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
  // readlink neither ends the text with NUL nor reports truncation, so a result that fills the
  // buffer may be cut short and counts as unknown.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::nullopt;
  std::string path(buffer, static_cast<std::size_t>(length));
  // Linux adds this suffix once the running file has been unlinked, as an upgrade does:
  // "/usr/bin/foot (deleted)" must become "/usr/bin/foot" to match an entry's program.
  constexpr std::string_view deleted = " (deleted)";
  if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
  return path;
}

}  // namespace

// Owned jointly by the EntryProcesses object and its detached worker, so it outlives whichever
// ends first. The mutex guards the queue, the answers, the asked ids and the stop flag; the
// entries function and the socket path are set before the thread starts and only read afterwards.
struct EntryProcesses::State {
  struct Answer {
    std::optional<Process> process;
    std::chrono::steady_clock::time_point when;
  };
  Entries entries;
  std::function<void()> onFound;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> queue;
  std::map<std::string, Answer> answers;
  // Only the presence of a key counts. An id stays here from known() until its answer is stored,
  // which keeps repeated questions from queueing it twice.
  std::map<std::string, bool> asked;  // entry ids queued or being searched
  bool stopping = false;
  std::string compositorSocket;
  /// The worker's own.
  std::unique_ptr<ExecPrograms> programs;
};

EntryProcesses::EntryProcesses(Entries entries, std::function<void()> onFound,
                               std::string compositorSocket)
    : state_(std::make_shared<State>()) {
  state_->entries = std::move(entries);
  state_->onFound = std::move(onFound);
  state_->compositorSocket = std::move(compositorSocket);
  std::thread([state = state_] {
    nameCurrentThread("entry-processes");
    std::unique_lock lock(state->mutex);
    for (;;) {
      state->changed.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
      if (state->stopping) return;
      const std::string id = std::move(state->queue.front());
      state->queue.pop_front();
      // The search runs unlocked, so a slow read of /proc does not block callers of known().
      lock.unlock();
      std::optional<Process> process;
      // The programs' files are found through $PATH once per catalog.
      if (auto catalog = state->entries()) {
        if (!state->programs || &state->programs->catalog() != catalog.get()) {
          state->programs = std::make_unique<ExecPrograms>(std::move(catalog));
        }
        process = search(*state->programs, id, state->compositorSocket);
      }
      lock.lock();
      state->asked.erase(id);
      auto& answer = state->answers[id];
      // New means found against not found, another pid, or a first answer, whose time is still the
      // default. Nothing followed by nothing is not new, nor is pid 40 followed by pid 40; after
      // forget() the same pid counts as new again.
      const bool isNew = !answer.process.has_value() != !process.has_value() ||
                         (process && answer.process->pid != process->pid) ||
                         answer.when == std::chrono::steady_clock::time_point{};
      answer = {process, std::chrono::steady_clock::now()};
      if (state->answers.size() > maxKept) state->answers.clear();
      state->changed.notify_all();
      if (isNew && state->onFound) {
        lock.unlock();
        state->onFound();
        lock.lock();
      }
    }
  }).detach();
}

// The thread is not joined, so destruction does not wait for a stalled search; ids still queued
// are dropped.
EntryProcesses::~EntryProcesses() {
  std::lock_guard lock(state_->mutex);
  state_->stopping = true;
  state_->onFound = nullptr;
  state_->changed.notify_all();
}

std::optional<std::optional<EntryProcesses::Process>> EntryProcesses::known(
    const std::string& entryId) {
  std::lock_guard lock(state_->mutex);
  const auto found = state_->answers.find(entryId);
  // Only a "none runs it" answer ages. One 2.5 seconds old is queued for another search, yet is
  // still returned below until the new answer replaces it.
  const bool stale = found == state_->answers.end() ||
                     (!found->second.process &&
                      std::chrono::steady_clock::now() - found->second.when > refreshAfter);
  if (stale && !state_->asked.contains(entryId) && state_->queue.size() < maxQueued) {
    state_->asked[entryId] = true;
    state_->queue.push_back(entryId);
    state_->changed.notify_all();
  }
  if (found == state_->answers.end()) return std::nullopt;
  return found->second.process;
}

// A search already queued or under way is not cancelled and still stores its answer.
void EntryProcesses::forget(const std::string& entryId) {
  std::lock_guard lock(state_->mutex);
  state_->answers.erase(entryId);
}

bool EntryProcesses::waitFor(const std::string& entryId,
                             std::chrono::steady_clock::time_point deadline) {
  // Queues the search if needed, before the lock is taken, because known() locks the same
  // non-recursive mutex. True then means that an answer exists, even "none runs it", not that a
  // process was found.
  known(entryId);
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_until(lock, deadline,
                                    [&] { return state_->answers.contains(entryId); });
}

std::optional<std::string> EntryProcesses::compositorSocketOf(std::string_view environment) {
  std::optional<std::string_view> display;
  std::optional<std::string_view> runtime;
  while (!environment.empty()) {
    const auto end = environment.find('\0');
    const auto entry = environment.substr(0, end);
    if (entry.starts_with("WAYLAND_DISPLAY=")) display = entry.substr(16);
    if (entry.starts_with("XDG_RUNTIME_DIR=")) runtime = entry.substr(16);
    // The last entry may lack its NUL; substr has already taken the rest of the block.
    if (end == std::string_view::npos) break;
    environment.remove_prefix(end + 1);
  }
  if (!display || display->empty()) return std::nullopt;
  if (display->front() == '/') return std::string(*display);
  if (!runtime || runtime->empty()) return std::nullopt;
  return std::string(*runtime) + "/" + std::string(*display);
}

std::optional<EntryProcesses::Process> EntryProcesses::search(const ExecPrograms& programs,
                                                              const std::string& entryId,
                                                              const std::string& compositorSocket) {
  if (programs.catalog().withIdentifier(entryId) == nullptr) return std::nullopt;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return std::nullopt;
  const uid_t user = ::geteuid();
  const auto own = static_cast<std::int32_t>(::getpid());
  std::optional<Process> newest;
  std::optional<Process> newestOfSession;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Skips names that are not wholly a number, such as "self" or "meminfo".
    if (end == entry->d_name || *end != '\0' || pid <= 0 || pid == own) continue;
    const std::string dir = std::string("/proc/") + entry->d_name;
    struct stat info {};
    // The stat also fails for a process that ended since the directory was read.
    if (::stat(dir.c_str(), &info) != 0 || info.st_uid != user) continue;
    const auto executable = executableOf(static_cast<std::int32_t>(pid));
    if (!executable) continue;
    bool runsIt = false;
    // Several entries can share one executable, so each match is compared by id.
    for (const auto* application : programs.runningAs(*executable)) {
      if (application->id == entryId) runsIt = true;
    }
    if (!runsIt) continue;
    const auto stat = ProcApplications::readStat(static_cast<std::int32_t>(pid));
    if (!stat || ProcApplications::isDead(*stat)) continue;
    const Process process{static_cast<std::int32_t>(pid), stat->startTime};
    if (!newest || process.startTime > newest->startTime) newest = process;
    const auto environment = readSmallFile(dir + "/environ", maxEnvironmentBytes);
    // A process whose environment cannot be read, or names no socket, stays a candidate for the
    // fallback only.
    if (environment && compositorSocketOf(*environment) == compositorSocket &&
        (!newestOfSession || process.startTime > newestOfSession->startTime)) {
      newestOfSession = process;
    }
  }
  ::closedir(proc);
  // With pid 500 started at 900 on another compositor and pid 400 started at 700 on this one, 400
  // is returned; without 400 it would be 500.
  return newestOfSession ? newestOfSession : newest;
}

}  // namespace adapter
