// Running applications on Linux: processes of this user whose executable lies in a bundle's
// Contents/MacOS, read from /proc.
#include "mac_adapter/platform/linux/processes/proc_applications.h"

#include "adapter_core/bundle_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>
#include <memory>
#include <utility>

#include "adapter_core/unicode_text.h"
#include "mac_adapter/platform/linux/small_file.h"

namespace adapter {
namespace {

// /proc files report no size; stat and status are far below this.
constexpr std::size_t maxProcFileBytes = 64 * 1024;

std::string procPath(std::int32_t pid, const char* leaf) {
  return "/proc/" + std::to_string(pid) + "/" + leaf;
}

std::optional<std::string> readProcFile(const std::string& path) {
  return readSmallFile(path, maxProcFileBytes);
}

// readlink neither ends its result with a null byte nor reports truncation, so a result that fills
// the buffer exactly counts as possibly cut. A 300-byte target first yields 256 bytes, the buffer
// grows to 512, and the second call returns all 300. Nothing is returned when the link cannot be
// read.
std::optional<std::string> readLink(const std::string& path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);  // possibly cut off: try again with more room
  }
}

// Accepts only text that is a number from its first to its last character. from_chars skips no
// leading blanks, so callers trim first. "12x" fails because parsing ends before the x, and empty
// text, an overflow, or a minus sign for an unsigned type fail as well.
template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The real user id: the first number of the "Uid:" line of /proc/<pid>/status.
std::optional<uid_t> realUserId(std::int32_t pid) {
  const auto status = readProcFile(procPath(pid, "status"));
  if (!status) return std::nullopt;
  std::string_view text = *status;
  // The newline in the key ties the match to the start of a line, so "Uid:" in the middle of
  // another line is not taken.
  constexpr std::string_view key = "\nUid:";
  const auto at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  text.remove_prefix(at + key.size());
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::nullopt;
  text.remove_prefix(first);
  // When no separator follows, find_first_of gives npos and substr takes the rest. From
  // "\t1000\t1001" the result is 1000.
  return parseNumber<uid_t>(text.substr(0, text.find_first_of(" \t\n")));
}

std::vector<std::int32_t> processIds() {
  std::vector<std::int32_t> pids;
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return pids;
  while (const dirent* entry = readdir(dir)) {
    // Entries such as "self" or "meminfo" fail the whole-text parse, which leaves just the process
    // directories.
    if (auto pid = parseNumber<std::int32_t>(entry->d_name); pid && *pid > 0) {
      pids.push_back(*pid);
    }
  }
  closedir(dir);
  // readdir promises no order; `list` keeps the order made here.
  std::sort(pids.begin(), pids.end());
  return pids;
}

/// A live process of `user` whose executable lies in a bundle, with that bundle.
struct BundleProcess {
  std::string bundle;
  ProcessStat stat;
};

// The checks run from the exe link to the UTF-8 test, and that test comes last so that a
// diagnostic is written only for a process that would otherwise be listed. A process may exit
// between any two reads; each failed read simply leaves it out.
std::optional<BundleProcess> bundleProcess(
    std::int32_t pid, uid_t user, const std::function<void(std::string_view)>& diagnostics) {
  const auto executable = readLink(procPath(pid, "exe"));
  if (!executable) return std::nullopt;  // gone, a kernel thread, or another user's process
  auto bundle = BundlePath::bundleOfExecutable(*executable);
  if (!bundle) return std::nullopt;
  // An empty optional never equals a user id, so a process whose status cannot be read is left out
  // here too.
  if (realUserId(pid) != user) return std::nullopt;
  const auto stat = ProcApplications::readStat(pid);
  if (!stat || ProcApplications::isDead(*stat)) return std::nullopt;
  // Its path could not be told to the parent, whose messages are UTF-8 text.
  if (!UnicodeText::isValidUTF8(*bundle)) {
    if (diagnostics) {
      diagnostics("left out the running process " + std::to_string(pid) +
                  ", whose bundle path is not valid UTF-8");
    }
    return std::nullopt;
  }
  return BundleProcess{std::move(*bundle), *stat};
}

}  // namespace

ProcApplication::ProcApplication(std::int32_t pid, std::uint64_t startTime, std::string bundlePath,
                                 const BundleInfo& info)
    : ProcApplication(pid, startTime, std::move(bundlePath), info, info.activationPolicy()) {}

// Members are initialized in the order of their declaration, so `bundlePath_` is filled before
// `localizedName_` reads it. The name must come from the member, since the parameter has already
// been moved from.
ProcApplication::ProcApplication(std::int32_t pid, std::uint64_t startTime, std::string bundlePath,
                                 const BundleInfo& info, ActivationPolicy policy)
    : pid_(pid),
      startTime_(startTime),
      bundlePath_(std::move(bundlePath)),
      bundleIdentifier_(info.bundleIdentifier),
      localizedName_(ProcApplications::localizedName(bundlePath_, info)),
      activationPolicy_(policy) {}

// The answer latches: after the first true, /proc is not read again, so a later process with the
// same pid cannot bring the application back to life. The flag is atomic and mutable because this
// const method writes it; concurrent callers can only store the same value.
bool ProcApplication::isTerminated() const {
  if (terminated_.load()) return true;
  const auto stat = ProcApplications::readStat(pid_);
  // A stat that cannot be read or parsed counts as terminated as well. The start time catches a
  // pid that the kernel has given to a new process.
  if (!stat || ProcApplications::isDead(*stat) || stat->startTime != startTime_) {
    terminated_.store(true);
  }
  return terminated_.load();
}

namespace ProcApplications {

std::vector<RunningApplicationRef> list(BundleInfoCache& infos,
                                        const std::function<void(std::string_view)>& diagnostics,
                                        std::int32_t prohibitedPid) {
  std::vector<RunningApplicationRef> applications;
  // getuid gives the real user id, the same kind that `realUserId` takes from the status file.
  const uid_t user = getuid();
  // Helpers of one application share its bundle: look each Info.plist up once per listing.
  std::map<std::string, std::shared_ptr<const BundleInfo>> seen;
  for (const std::int32_t pid : processIds()) {
    auto process = bundleProcess(pid, user, diagnostics);
    if (!process) continue;
    auto found = seen.find(process->bundle);
    // The plist is read only on a miss. The lookup has to come before the bundle path is moved
    // into the application below, and `seen` keeps the info alive while `info` refers to it.
    if (found == seen.end())
      found = seen.emplace(process->bundle, infos.read(process->bundle)).first;
    const BundleInfo& info = *found->second;
    // The default `prohibitedPid` of 0 matches nothing, because `processIds` yields only positive
    // pids.
    const ActivationPolicy policy =
        pid == prohibitedPid ? ActivationPolicy::prohibited : info.activationPolicy();
    applications.push_back(std::make_shared<ProcApplication>(
        pid, process->stat.startTime, std::move(process->bundle), info, policy));
  }
  return applications;
}

// Applies the same filter as `list` to a single pid, but takes no prohibited pid, so the policy is
// the one the bundle declares.
RunningApplicationRef forProcess(std::int32_t pid, BundleInfoCache& infos,
                                 const std::function<void(std::string_view)>& diagnostics) {
  auto process = bundleProcess(pid, getuid(), diagnostics);
  if (!process) return nullptr;
  const auto info = infos.read(process->bundle);
  return std::make_shared<ProcApplication>(pid, process->stat.startTime, std::move(process->bundle),
                                           *info);
}

bool isDead(const ProcessStat& stat) { return stat.state == 'Z' || stat.state == 'X'; }

std::optional<ProcessStat> parseStat(std::string_view text) {
  // The command name may itself contain ')', so the last one in the text ends it: in "4242 (a) Z
  // (b) R 1" the state is R, not Z. The split then starts at field 3, which puts field n at index
  // n - 3 and the start time, field 22, at index 19.
  const auto close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  text.remove_prefix(close + 1);
  // Fields 3 onwards, separated by spaces: state is the first, start time the 20th.
  std::vector<std::string_view> fields;
  while (fields.size() < 20) {
    const auto begin = text.find_first_not_of(" \n");
    if (begin == std::string_view::npos) break;
    text.remove_prefix(begin);
    // At the end of the text the search gives npos; the limit keeps remove_prefix within the view.
    const auto end = std::min(text.find_first_of(" \n"), text.size());
    fields.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  if (fields.size() < 20 || fields[0].size() != 1) return std::nullopt;
  const auto startTime = parseNumber<std::uint64_t>(fields[19]);
  if (!startTime) return std::nullopt;
  return ProcessStat{fields[0][0], *startTime};
}

std::optional<ProcessStat> readStat(std::int32_t pid) {
  const auto text = readProcFile(procPath(pid, "stat"));
  if (!text) return std::nullopt;
  return parseStat(*text);
}

// An empty name in the plist counts as missing. With neither name set, "/opt/My Demo.app" gives
// "My Demo".
std::string localizedName(std::string_view bundlePath, const BundleInfo& info) {
  if (info.displayName && !info.displayName->empty()) return *info.displayName;
  if (info.name && !info.name->empty()) return *info.name;
  return std::string(BundlePath::withoutSuffix(BundlePath::lastComponent(bundlePath)));
}

}  // namespace ProcApplications

}  // namespace adapter
