// process-bench: runs the adapter executable over pipes beside cat and reports its figures.
//
// Usage: process-bench <path-to-mac-adapter> [--lines=N] [--runs=N] [--starts=N]
//        process-bench <path-to-mac-adapter> --beside=<another build of it> [--rounds=N]
//                      [--starts=N] [--bundles=N]
//
// Every figure is reported, none is asserted: the targets are printed beside the figures.
// Throughput and latency runs alternate between the adapter and cat, so that a noisy
// neighbour slows both alike; each figure is the median of its runs. With --beside, two builds
// (this one and an earlier one, say) alternate in every measurement: idle memory, start to
// ready beside echo's start to its first line, frontmost idle and during listings of a home of
// thousands of bundles, and pings one at a time (beside cat) and 64 outstanding; the machine's
// load (/proc/loadavg) is printed beside every figure.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mac_adapter/bench_statistics_testing.h"
#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

using testing::median;

using Clock = std::chrono::steady_clock;

constexpr const char* catPath = "/bin/cat";
constexpr std::size_t window = 64;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "process-bench: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// --- Command lines -------------------------------------------------------------------

/// Writes the ping command with id `id`, line feed included, at `out`; returns its length.
std::size_t formatPing(char* out, std::uint64_t id) {
  static constexpr std::string_view head = R"({"type":"command","id":")";
  static constexpr std::string_view tail = R"(","command":"ping"})"
                                           "\n";
  char* p = out;
  std::memcpy(p, head.data(), head.size());
  p += head.size();
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + id % 10);
    id /= 10;
  } while (id != 0);
  while (count > 0) *p++ = digits[--count];
  std::memcpy(p, tail.data(), tail.size());
  p += tail.size();
  return static_cast<std::size_t>(p - out);
}

constexpr std::size_t maxPingBytes = 80;

// --- A child on two pipes ------------------------------------------------------------

void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write to child");
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

/// Buffers one pipe's output: whole lines, or just how many line feeds arrived.
class PipeReader {
 public:
  explicit PipeReader(int fd) : fd_(fd), buffer_(1 << 16) {}

  /// The next whole line, without its line feed, valid until the next call; nothing at
  /// end of output.
  std::optional<std::string_view> readLine() {
    begin_ = next_;
    while (true) {
      const char* data = buffer_.data();
      if (const void* found = std::memchr(data + next_, '\n', end_ - next_)) {
        const auto stop = static_cast<std::size_t>(static_cast<const char*>(found) - data);
        next_ = stop + 1;
        return std::string_view(data + begin_, stop - begin_);
      }
      next_ = end_;
      if (begin_ > 0) {
        std::memmove(buffer_.data(), data + begin_, end_ - begin_);
        end_ -= begin_;
        next_ -= begin_;
        begin_ = 0;
      }
      if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
      if (!fill()) return std::nullopt;
    }
  }

  /// Whether a whole line is buffered, or more output can be read at once, by `until` at the
  /// latest (waiting for it until then).
  bool readableBy(Clock::time_point until) {
    while (true) {
      if (std::memchr(buffer_.data() + next_, '\n', end_ - next_) != nullptr) return true;
      const auto left = until - Clock::now();
      const auto millis = std::max<long long>(
          0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(millis)) > 0) return true;
      if (Clock::now() >= until) return false;
      // poll counts whole milliseconds: the rest is slept.
      if (millis == 0) std::this_thread::sleep_until(until);
    }
  }

  /// Reads once (the buffered rest first) and returns how many line feeds arrived;
  /// -1 at end of output. Drops the bytes.
  long countLines() {
    if (next_ == end_) {
      next_ = end_ = 0;
      if (!fill()) return -1;
    }
    long lines = 0;
    const char* p = buffer_.data() + next_;
    const char* const stop = buffer_.data() + end_;
    while ((p = static_cast<const char*>(std::memchr(p, '\n', stop - p))) != nullptr) {
      ++lines;
      ++p;
    }
    next_ = end_ = 0;
    return lines;
  }

 private:
  bool fill() {
    while (true) {
      const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
      if (n > 0) {
        end_ += static_cast<std::size_t>(n);
        return true;
      }
      if (n == 0) return false;
      if (errno != EINTR) fail("read from child");
    }
  }

  int fd_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t next_ = 0;
  std::size_t end_ = 0;
};

/// A field of /proc/<pid>/status given in kB ("VmHWM:", "VmRSS:"), in bytes; 0 if absent.
double statusBytes(pid_t pid, std::string_view field) {
  const std::string path = "/proc/" + (pid > 0 ? std::to_string(pid) : "self") + "/status";
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return 0;
  char text[256];
  double bytes = 0;
  while (std::fgets(text, sizeof text, file) != nullptr) {
    if (std::string_view(text).rfind(field, 0) == 0) {
      bytes = std::strtod(text + field.size(), nullptr) * 1024;
      break;
    }
  }
  std::fclose(file);
  return bytes;
}

/// What a child used over its life. Its peak resident memory comes two ways: ru_maxrss
/// from wait4 also counts the pages the spawning process had resident (posix_spawn runs
/// the child in the parent's address space until exec, and exec keeps that space's
/// high-water mark), while VmHWM belongs to the address space exec created, so it is the
/// program's own. Then CPU seconds and context switches (it waited; it was preempted).
struct Usage {
  double highWaterBytes = 0;
  double maxRssBytes = 0;
  double userSeconds = 0;
  double systemSeconds = 0;
  double voluntarySwitches = 0;
  double involuntarySwitches = 0;
};

/// One program started with pipes on its standard input and output (standard error is
/// inherited, so that diagnostics stay visible).
class Child {
 public:
  explicit Child(const std::string& path, std::vector<std::string> environment = {})
      : process_({path}, options(std::move(environment))), reader_(process_.stdoutFd()) {}

  int input() const { return process_.stdinFd(); }
  PipeReader& output() { return reader_; }
  Clock::time_point started() const { return process_.started(); }

  /// Closes the input, drains the output to its end and reaps the child: what it used,
  /// with its memory high-water mark read just before end of input.
  Usage finish() {
    Usage usage;
    usage.highWaterBytes = statusBytes(process_.pid(), "VmHWM:");
    process_.closeStdin();
    while (reader_.countLines() >= 0) {
    }
    const auto exit = process_.reap();
    if (exit.status != 0) {
      std::fprintf(stderr, "process-bench: child ended with status %d\n", exit.status);
    }
    const rusage& resources = exit.usage;
    usage.maxRssBytes = static_cast<double>(resources.ru_maxrss) * 1024;
    auto seconds = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    usage.userSeconds = seconds(resources.ru_utime);
    usage.systemSeconds = seconds(resources.ru_stime);
    usage.voluntarySwitches = static_cast<double>(resources.ru_nvcsw);
    usage.involuntarySwitches = static_cast<double>(resources.ru_nivcsw);
    return usage;
  }

 private:
  static testing::ChildProcess::Options options(std::vector<std::string> environment) {
    testing::ChildProcess::Options options;
    options.inheritStderr = true;
    options.environment = std::move(environment);
    return options;
  }

  testing::ChildProcess process_;
  PipeReader reader_;
};

/// Starts the program; for the adapter, reads its ready line first.
std::unique_ptr<Child> start(const std::string& path, bool isAdapter,
                             std::vector<std::string> environment = {}) {
  auto child = std::make_unique<Child>(path, std::move(environment));
  if (isAdapter) {
    auto ready = child->output().readLine();
    if (!ready || ready->find(R"("type":"ready")") == std::string_view::npos) {
      std::fprintf(stderr, "process-bench: %s gave no ready line\n", path.c_str());
      std::exit(2);
    }
  }
  return child;
}

// --- The measurements ----------------------------------------------------------------

struct Program {
  std::string name;
  std::string path;
  bool isAdapter;
  /// Whether it reads its input (echo does not, and may be gone before a line reaches it).
  bool readsInput = true;
};

struct PipelinedRun {
  double linesPerSecond = 0;
  Usage usage;
};

/// `lines` pings with at most `window` unanswered: write up to the window, read whatever
/// answers arrived, refill.
PipelinedRun runPipelined(const Program& program, std::uint64_t lines) {
  auto child = start(program.path, program.isAdapter);
  std::vector<char> batch(window * maxPingBytes);
  std::uint64_t sent = 0;
  std::uint64_t answered = 0;
  const auto begin = Clock::now();
  while (answered < lines) {
    std::size_t size = 0;
    while (sent < lines && sent - answered < window) size += formatPing(&batch[size], ++sent);
    if (size > 0) writeAll(child->input(), batch.data(), size);
    const long got = child->output().countLines();
    if (got < 0) {
      std::fprintf(stderr, "process-bench: %s ended early\n", program.name.c_str());
      std::exit(2);
    }
    answered += static_cast<std::uint64_t>(got);
  }
  const double seconds = secondsSince(begin);
  return {static_cast<double>(lines) / seconds, child->finish()};
}

struct LatencyRun {
  double p50Micros = 0;
  double p99Micros = 0;
};

/// One ping at a time: `trips` round trips after `warmUp` unmeasured ones. Checks the
/// adapter's answer to the first one.
LatencyRun runLatency(const Program& program, std::size_t warmUp, std::size_t trips) {
  auto child = start(program.path, program.isAdapter);
  char line[maxPingBytes];
  std::vector<double> micros;
  micros.reserve(trips);
  for (std::size_t i = 0; i < warmUp + trips; ++i) {
    const std::size_t size = formatPing(line, i + 1);
    const auto begin = Clock::now();
    writeAll(child->input(), line, size);
    const auto answer = child->output().readLine();
    const auto elapsed = Clock::now() - begin;
    if (!answer) {
      std::fprintf(stderr, "process-bench: %s ended early\n", program.name.c_str());
      std::exit(2);
    }
    if (i == 0 && program.isAdapter &&
        *answer != R"({"id":"1","ok":true,"type":"result","value":{"pong":true}})") {
      std::fprintf(stderr, "process-bench: unexpected answer to a ping: %.*s\n",
                   static_cast<int>(answer->size()), answer->data());
      std::exit(2);
    }
    if (i >= warmUp) micros.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
  }
  child->finish();
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) {
    const auto rank = static_cast<std::size_t>(q * static_cast<double>(micros.size()));
    return micros[std::min(rank, micros.size() - 1)];
  };
  return {at(0.50), at(0.99)};
}

struct StartRun {
  double readyMillis = 0;
  Usage idle;
};

/// How long an idle child is left alone before its peak memory is read, so that the
/// threads it starts after the ready line are counted.
constexpr auto idleSettle = std::chrono::milliseconds(20);

/// From posix_spawn to the ready line (cat: to the echo of one line, its nearest
/// equivalent; echo: to its line); then, for the adapter, one ping answered and, left idle
/// for a moment, end of input: the idle peak memory.
StartRun runStart(const Program& program) {
  auto child = std::make_unique<Child>(program.path);
  char line[maxPingBytes];
  if (!program.isAdapter && program.readsInput) writeAll(child->input(), line, formatPing(line, 1));
  const auto first = child->output().readLine();
  const auto elapsed = Clock::now() - child->started();
  if (!first) {
    std::fprintf(stderr, "process-bench: %s wrote nothing\n", program.name.c_str());
    std::exit(2);
  }
  const double millis = std::chrono::duration<double, std::milli>(elapsed).count();
  if (program.isAdapter) {
    writeAll(child->input(), line, formatPing(line, 1));
    if (!child->output().readLine()) {
      std::fprintf(stderr, "process-bench: %s did not answer a ping\n", program.name.c_str());
      std::exit(2);
    }
  }
  std::this_thread::sleep_for(idleSettle);
  return {millis, child->finish()};
}

struct FloodRun {
  double linesPerSecond = 0;
  Usage usage;
  std::uint64_t maxBacklog = 0;  // lines written but not yet answered, at most
};

/// All `lines` pings written as fast as the pipe takes them while another thread drains
/// the answers; input stays open until every answer has arrived.
FloodRun runFlood(const Program& program, std::uint64_t lines) {
  auto child = start(program.path, program.isAdapter);
  std::atomic<std::uint64_t> written{0};
  std::uint64_t maxBacklog = 0;
  const auto begin = Clock::now();
  std::thread drainer([&] {
    std::uint64_t answered = 0;
    while (answered < lines) {
      const long got = child->output().countLines();
      if (got < 0) break;
      answered += static_cast<std::uint64_t>(got);
      const std::uint64_t sent = written.load(std::memory_order_relaxed);
      if (sent > answered) maxBacklog = std::max(maxBacklog, sent - answered);
    }
  });
  std::vector<char> chunk(1 << 16);
  std::uint64_t sent = 0;
  while (sent < lines) {
    std::size_t size = 0;
    std::uint64_t inChunk = 0;
    while (sent + inChunk < lines && size + maxPingBytes <= chunk.size()) {
      size += formatPing(&chunk[size], sent + inChunk + 1);
      ++inChunk;
    }
    writeAll(child->input(), chunk.data(), size);
    sent += inChunk;
    written.store(sent, std::memory_order_relaxed);
  }
  drainer.join();
  const double seconds = secondsSince(begin);
  return {static_cast<double>(lines) / seconds, child->finish(), maxBacklog};
}

// --- Reporting -----------------------------------------------------------------------

/// One figure's values per run, for the adapter and for cat.
struct Series {
  std::vector<double> adapter;
  std::vector<double> cat;

  void add(const Program& program, double value) {
    (program.isAdapter ? adapter : cat).push_back(value);
  }
};

constexpr double mebibyte = 1024.0 * 1024.0;

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string grouped(double value) {
  const std::string digits = std::to_string(static_cast<std::int64_t>(value + 0.5));
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text.push_back(',');
    text.push_back(digits[i]);
  }
  return text;
}

std::string mib(double bytes) { return fixed(bytes / mebibyte, 2); }
std::string micros(double value) { return fixed(value, 1); }
std::string millis(double value) { return fixed(value, 2); }
std::string hundredths(double value) { return fixed(value, 2); }

using Format = std::string (*)(double);

std::string listOf(const std::vector<double>& values, Format format) {
  std::string text;
  for (const double value : values) {
    if (!text.empty()) text.push_back(' ');
    text.append(format(value));
  }
  return text;
}

void row(std::string_view figure, const std::string& adapter, const std::string& cat,
         const std::string& ratio, std::string_view target, std::string_view verdict) {
  std::printf("%-46.*s %12s %12s %11s   %-12.*s %.*s\n", static_cast<int>(figure.size()),
              figure.data(), adapter.c_str(), cat.c_str(), ratio.c_str(),
              static_cast<int>(target.size()), target.data(), static_cast<int>(verdict.size()),
              verdict.data());
}

/// A row of medians with the adapter-to-cat ratio; `met` is shown when there is a target.
void seriesRow(std::string_view figure, const Series& series, Format format,
               std::string_view target = "", std::optional<bool> met = std::nullopt) {
  const double adapter = median(series.adapter);
  const double cat = median(series.cat);
  const std::string ratio = series.cat.empty() || cat <= 0 ? "" : fixed(adapter / cat, 2) + "x";
  row(figure, format(adapter), series.cat.empty() ? "" : format(cat), ratio, target,
      met ? (*met ? "met" : "MISSED") : "");
}

void detailRow(std::string_view figure, const Series& series, Format format) {
  std::printf("  %-44.*s %s", static_cast<int>(figure.size()), figure.data(),
              listOf(series.adapter, format).c_str());
  if (!series.cat.empty()) std::printf("  |  %s", listOf(series.cat, format).c_str());
  std::printf("\n");
}

std::uint64_t option(int argc, char** argv, std::string_view name, std::uint64_t fallback) {
  for (int i = 2; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.rfind(name, 0) == 0) return std::strtoull(argv[i] + name.size(), nullptr, 10);
  }
  return fallback;
}

std::optional<std::string> textOption(int argc, char** argv, std::string_view name) {
  for (int i = 2; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.rfind(name, 0) == 0) return std::string(argument.substr(name.size()));
  }
  return std::nullopt;
}

// --- Two builds side by side -----------------------------------------------------------

/// The machine's load over the last minute, as /proc/loadavg gives it; 0 where unknown.
double loadAverage() {
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  if (file == nullptr) return 0;
  double load = 0;
  if (std::fscanf(file, "%lf", &load) != 1) load = 0;
  std::fclose(file);
  return load;
}

/// One figure's values for the two builds (and a third program, echo or cat, where there is
/// one), with the machine's load when each was taken.
struct Compared {
  std::vector<double> first, second, other;
  std::vector<double> load;

  void add(std::vector<double>& series, double value) {
    series.push_back(value);
    load.push_back(loadAverage());
  }
};

/// A temporary home whose Applications folder holds `count` bundles; its data directories
/// are confined to it, so that the machine's desktop entries do not count. Removed at exit.
class BundleHome {
 public:
  explicit BundleHome(int count) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "process-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
    path_ = pattern;
    std::filesystem::create_directories(path_ + "/empty");
    for (int index = 0; index < count; ++index) {
      const std::string number = std::to_string(index);
      testing::writeFile(path_ + "/Applications/App " + number + ".app/Contents/Info.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>CFBundleIdentifier</key><string>org.bench.app" +
                             number + "</string><key>CFBundleName</key><string>App " + number +
                             "</string></dict></plist>\n");
    }
  }
  ~BundleHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  BundleHome(const BundleHome&) = delete;
  BundleHome& operator=(const BundleHome&) = delete;

  std::vector<std::string> environment() const {
    return {"HOME=" + path_, "XDG_DATA_HOME=" + path_ + "/data",
            "XDG_DATA_DIRS=" + path_ + "/empty"};
  }

 private:
  std::string path_;
};

std::string commandLine(std::string_view id, std::string_view command) {
  std::string line = R"({"type":"command","id":")";
  line.append(id).append(R"(","command":")").append(command).append("\"}\n");
  return line;
}

/// An id: `prefix` and the number. (Not "f" + std::to_string(n): g++ 12 warns there wrongly.)
std::string idFor(char prefix, std::size_t number) {
  std::string id(1, prefix);
  id += std::to_string(number);
  return id;
}

/// Whether `line` answers the command `id`.
bool answers(std::string_view line, std::string_view id) {
  std::string key = R"("id":")";
  key.append(id).push_back('"');
  return line.find(key) != std::string_view::npos;
}

struct FrontmostRun {
  double idleP50 = 0, idleP99 = 0;
  double duringP50 = 0, duringP99 = 0;
  double listMillis = 0;
};

/// `frontmost` round trips one at a time in an adapter over `home`: `trips` of them idle, then
/// `trips` sent each at a random moment while a listApps runs (the listing sent first, both
/// answers awaited; a moment that comes after the listing's answer gives no sample).
FrontmostRun runFrontmost(const Program& program, const BundleHome& home, std::size_t trips,
                          std::mt19937& random) {
  auto child = start(program.path, true, home.environment());
  auto roundTrip = [&](const std::string& id, const char* command) {
    const auto begin = Clock::now();
    const std::string line = commandLine(id, command);
    writeAll(child->input(), line.data(), line.size());
    while (auto answer = child->output().readLine()) {
      if (answers(*answer, id))
        return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    }
    fail("the adapter ended early");
  };
  // The first listing builds the index; the listings measured below find it built.
  double lastList = roundTrip("warm", "listApps");
  std::vector<double> idle, during, lists;
  for (std::size_t i = 0; i < trips; ++i) idle.push_back(roundTrip(idFor('i', i), "frontmost"));
  for (std::size_t i = 0; during.size() < trips && i < 4 * trips; ++i) {
    const std::string listId = idFor('l', i);
    const std::string frontId = idFor('f', i);
    const auto listBegin = Clock::now();
    const std::string list = commandLine(listId, "listApps");
    writeAll(child->input(), list.data(), list.size());
    // Until the moment to send, the output is read as it comes, as a parent's read loop does,
    // so that a listing answered meanwhile is not read on the frontmost's clock.
    const auto sendAt =
        listBegin +
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(
            std::uniform_real_distribution<double>(0, lastList)(random)));
    int answered = 0;
    while (answered == 0 && child->output().readableBy(sendAt)) {
      const auto answer = child->output().readLine();
      if (!answer) fail("the adapter ended early");
      if (answers(*answer, listId)) {
        lastList = std::chrono::duration<double, std::milli>(Clock::now() - listBegin).count();
        lists.push_back(lastList);
        answered = 1;
      }
    }
    if (answered == 1) continue;  // the listing ended first: no sample during it
    const auto frontBegin = Clock::now();
    const std::string front = commandLine(frontId, "frontmost");
    writeAll(child->input(), front.data(), front.size());
    for (; answered < 2; ++answered) {
      const auto answer = child->output().readLine();
      if (!answer) fail("the adapter ended early");
      const auto now = Clock::now();
      if (answers(*answer, frontId)) {
        during.push_back(std::chrono::duration<double, std::milli>(now - frontBegin).count());
      } else if (answers(*answer, listId)) {
        lastList = std::chrono::duration<double, std::milli>(now - listBegin).count();
        lists.push_back(lastList);
      } else {
        --answered;  // an event
      }
    }
  }
  child->finish();
  return {testing::percentile(idle, 0.5), testing::percentile(idle, 0.99),
          testing::percentile(during, 0.5), testing::percentile(during, 0.99), median(lists)};
}

std::string kib(double bytes) { return grouped(bytes / 1024); }

/// A row of two builds' medians, their ratio, the third program's median where there is one,
/// the load's range while the figure was taken, and its target.
void comparedRow(std::string_view figure, const Compared& values, Format format,
                 std::string_view target = "", std::optional<bool> met = std::nullopt) {
  const double first = median(values.first);
  const double second = median(values.second);
  const std::string ratio = second > 0 ? fixed(first / second, 2) + "x" : "";
  const std::string other = values.other.empty() ? "" : format(median(values.other));
  const std::string load =
      values.load.empty()
          ? ""
          : fixed(*std::min_element(values.load.begin(), values.load.end()), 2) + "-" +
                fixed(*std::max_element(values.load.begin(), values.load.end()), 2);
  std::printf("%-44.*s %11s %11s %8s %11s  %-11s  %-24.*s %s\n", static_cast<int>(figure.size()),
              figure.data(), format(first).c_str(), format(second).c_str(), ratio.c_str(),
              other.c_str(), load.c_str(), static_cast<int>(target.size()), target.data(),
              met ? (*met ? "met" : "MISSED") : "");
}

/// Two builds of the adapter, alternating in every measurement, `rounds` times; `starts`
/// start-ups each per round.
int runBeside(const Program& first, const Program& second, std::size_t rounds, std::size_t starts,
              int bundles) {
  const Program echo{"echo", "/bin/echo", false, false};
  const Program cat{"cat", catPath, false};
  std::printf("process-bench: %s (first) beside %s (second), %u CPUs.\n", first.path.c_str(),
              second.path.c_str(), std::thread::hardware_concurrency());
  std::printf(
      "Medians of %zu rounds, the two builds alternating; load = /proc/loadavg (1 min)\n"
      "while the figure was taken. Laying out %d bundles...\n\n",
      rounds, bundles);
  std::fflush(stdout);
  const BundleHome home(bundles);
  // A plist changed a moment ago is not trusted to keep its status; let them settle.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));

  Compared ready, readyPerEcho, idleMemory, frontIdleP50, frontIdleP99, frontDuringP50,
      frontDuringP99, frontShare, listMillis, pingP50, pingP99, pingRate;
  std::mt19937 random(7);
  const auto begin = Clock::now();
  const auto of = [&](const Program* program, Compared& values) -> std::vector<double>& {
    return program == &first ? values.first : values.second;
  };
  for (std::size_t round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < starts; ++i) {
      const double echoMillis = runStart(echo).readyMillis;
      ready.add(ready.other, echoMillis);
      for (const Program* program : {&first, &second}) {
        const StartRun r = runStart(*program);
        ready.add(of(program, ready), r.readyMillis);
        readyPerEcho.add(of(program, readyPerEcho), r.readyMillis / echoMillis);
        idleMemory.add(of(program, idleMemory), r.idle.highWaterBytes);
      }
    }
    for (const Program* program : {&first, &second}) {
      const FrontmostRun f = runFrontmost(*program, home, 100, random);
      frontIdleP50.add(of(program, frontIdleP50), f.idleP50);
      frontIdleP99.add(of(program, frontIdleP99), f.idleP99);
      frontDuringP50.add(of(program, frontDuringP50), f.duringP50);
      frontDuringP99.add(of(program, frontDuringP99), f.duringP99);
      frontShare.add(of(program, frontShare), f.duringP99 / f.idleP99);
      listMillis.add(of(program, listMillis), f.listMillis);
    }
    for (const Program* program : {&first, &second, &cat}) {
      const LatencyRun l = runLatency(*program, 500, 5'000);
      pingP50.add(program == &cat ? pingP50.other : of(program, pingP50), l.p50Micros);
      pingP99.add(program == &cat ? pingP99.other : of(program, pingP99), l.p99Micros);
    }
    for (const Program* program : {&first, &second, &cat}) {
      const PipelinedRun p = runPipelined(*program, 200'000);
      pingRate.add(program == &cat ? pingRate.other : of(program, pingRate), p.linesPerSecond);
    }
  }

  std::printf("%-44s %11s %11s %8s %11s  %-11s  %-24s\n", "figure (median)", "first", "second",
              "1st/2nd", "echo / cat", "load", "target (first)");
  std::printf("%s\n", std::string(130, '-').c_str());
  comparedRow("idle memory (KiB, VmHWM after ready + ping)", idleMemory, kib, "<= 4,096 KiB",
              median(idleMemory.first) <= 4096 * 1024);
  comparedRow("spawn to ready line (ms; echo: its line)", ready, millis);
  comparedRow("  ready / echo's first line", readyPerEcho, hundredths, "<= 1.5x echo",
              median(readyPerEcho.first) <= 1.5);
  comparedRow("frontmost idle, p50 (ms)", frontIdleP50, millis);
  comparedRow("frontmost idle, p99 (ms)", frontIdleP99, millis);
  comparedRow("frontmost during listApps, p50 (ms)", frontDuringP50, millis);
  comparedRow("frontmost during listApps, p99 (ms)", frontDuringP99, millis);
  comparedRow("  during p99 / idle p99", frontShare, hundredths, "<= 2x",
              median(frontShare.first) <= 2);
  comparedRow("  listApps beside it (ms, " + grouped(bundles) + " bundles)", listMillis, millis);
  comparedRow("ping round trip p50, one at a time (us; cat)", pingP50, micros);
  comparedRow("ping round trip p99, one at a time (us; cat)", pingP99, micros);
  comparedRow("pings/s, 200,000 lines, 64 outstanding (cat)", pingRate, grouped, ">= second's",
              median(pingRate.first) >= median(pingRate.second));
  std::printf("\nper round (first  |  second):\n");
  auto perRound = [](std::string_view figure, const Compared& values, Format format) {
    std::printf("  %-44.*s %s  |  %s\n", static_cast<int>(figure.size()), figure.data(),
                listOf(values.first, format).c_str(), listOf(values.second, format).c_str());
  };
  perRound("idle memory (KiB)", idleMemory, kib);
  perRound("ready / echo", readyPerEcho, hundredths);
  perRound("frontmost during listApps, p99 (ms)", frontDuringP99, millis);
  perRound("frontmost idle, p99 (ms)", frontIdleP99, millis);
  perRound("pings/s", pingRate, grouped);
  std::printf("total time %.1f s\n", secondsSince(begin));
  return 0;
}

int run(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: process-bench <path-to-mac-adapter> [--lines=N] [--runs=N] "
                 "[--starts=N]\n"
                 "       process-bench <path-to-mac-adapter> --beside=<path> [--rounds=N] "
                 "[--starts=N] [--bundles=N]\n");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  if (const auto beside = textOption(argc, argv, "--beside=")) {
    const std::size_t rounds = std::max<std::size_t>(1, option(argc, argv, "--rounds=", 5));
    const std::size_t starts = std::max<std::size_t>(1, option(argc, argv, "--starts=", 3));
    const int bundles =
        static_cast<int>(std::max<std::uint64_t>(1, option(argc, argv, "--bundles=", 4000)));
    return runBeside({"first", argv[1], true}, {"second", *beside, true}, rounds, starts, bundles);
  }
  const std::uint64_t lines = option(argc, argv, "--lines=", 1'000'000);
  const std::size_t runs = std::max<std::size_t>(1, option(argc, argv, "--runs=", 3));
  const std::size_t starts = std::max<std::size_t>(1, option(argc, argv, "--starts=", 50));
  constexpr std::size_t warmUp = 1'000;
  constexpr std::size_t trips = 20'000;

  const Program adapter{"mac-adapter", argv[1], true};
  const Program cat{"cat", catPath, false};
  const auto benchBegin = Clock::now();

  std::printf("process-bench: %s beside %s on the same kind of pipes, %u CPUs.\n",
              adapter.path.c_str(), catPath, std::thread::hardware_concurrency());
  std::printf("Medians of %zu runs for throughput, latency and flood (adapter and cat\n", runs);
  std::printf("alternating), of %zu starts for start-up and idle memory. Targets are\n", starts);
  std::printf("reported, not enforced.\n\n");
  std::fflush(stdout);

  Series ready, idleHighWater, idleMaxRss;
  for (std::size_t i = 0; i < starts; ++i) {
    for (const Program* program : {&adapter, &cat}) {
      const StartRun r = runStart(*program);
      ready.add(*program, r.readyMillis);
      idleHighWater.add(*program, r.idle.highWaterBytes);
      idleMaxRss.add(*program, r.idle.maxRssBytes);
    }
  }
  const double driverRss = statusBytes(0, "VmRSS:");

  Series rate, runHighWater, runMaxRss, userPerLine, systemPerLine, switchesPerLine;
  Series p50, p99, floodRate, floodHighWater;
  Series floodBacklog, floodBytesPerLine;
  for (std::size_t i = 0; i < runs; ++i) {
    for (const Program* program : {&adapter, &cat}) {
      const PipelinedRun p = runPipelined(*program, lines);
      rate.add(*program, p.linesPerSecond);
      runHighWater.add(*program, p.usage.highWaterBytes);
      runMaxRss.add(*program, p.usage.maxRssBytes);
      const double perLine = 1e6 / static_cast<double>(lines);
      userPerLine.add(*program, p.usage.userSeconds * perLine);
      systemPerLine.add(*program, p.usage.systemSeconds * perLine);
      switchesPerLine.add(*program, (p.usage.voluntarySwitches + p.usage.involuntarySwitches) /
                                        static_cast<double>(lines));
      const LatencyRun l = runLatency(*program, warmUp, trips);
      p50.add(*program, l.p50Micros);
      p99.add(*program, l.p99Micros);
      const FloodRun f = runFlood(*program, lines);
      floodRate.add(*program, f.linesPerSecond);
      floodHighWater.add(*program, f.usage.highWaterBytes);
      if (program->isAdapter) {
        const double backlog = static_cast<double>(std::max<std::uint64_t>(1, f.maxBacklog));
        floodBacklog.add(*program, backlog);
        floodBytesPerLine.add(*program,
                              (f.usage.highWaterBytes - median(idleHighWater.adapter)) / backlog);
      }
    }
  }

  const std::string count = grouped(static_cast<double>(lines));
  row("figure (median)", "mac-adapter", "cat", "adapter/cat", "target", "");
  std::printf("%s\n", std::string(112, '-').c_str());
  seriesRow("pings/s, " + count + " lines, 64 outstanding", rate, grouped, ">= 300,000",
            median(rate.adapter) >= 300'000);
  seriesRow("  child CPU per line, user (us)", userPerLine, hundredths);
  seriesRow("  child CPU per line, system (us)", systemPerLine, hundredths);
  seriesRow("  child context switches per line", switchesPerLine, hundredths);
  seriesRow("round trip p50, one ping at a time (us)", p50, micros, "< 50",
            median(p50.adapter) < 50);
  seriesRow("round trip p99, one ping at a time (us)", p99, micros);
  seriesRow("spawn to ready line (ms; cat: first echo)", ready, millis, "<= 5",
            median(ready.adapter) <= 5);
  seriesRow("peak RSS at idle (MiB, VmHWM)", idleHighWater, mib, "< 4",
            median(idleHighWater.adapter) < 4 * mebibyte);
  seriesRow("peak RSS, 64-outstanding run (MiB, VmHWM)", runHighWater, mib, "< 8",
            median(runHighWater.adapter) < 8 * mebibyte);
  seriesRow("peak RSS at idle (MiB, wait4 ru_maxrss)", idleMaxRss, mib);
  seriesRow("peak RSS, 64-outstanding (MiB, ru_maxrss)", runMaxRss, mib);
  seriesRow("flood: " + count + " lines at once, lines/s", floodRate, grouped, "report only");
  seriesRow("flood: peak RSS (MiB, VmHWM)", floodHighWater, mib, "report only");
  seriesRow("flood: most lines written, not yet answered", floodBacklog, grouped, "report only");
  seriesRow("flood: bytes per queued line", floodBytesPerLine, grouped, "report only");

  std::printf("\nper run (adapter  |  cat):\n");
  detailRow("pings/s, 64 outstanding", rate, grouped);
  detailRow("child CPU per line, user (us)", userPerLine, hundredths);
  detailRow("child CPU per line, system (us)", systemPerLine, hundredths);
  detailRow("round trip p50 (us)", p50, micros);
  detailRow("round trip p99 (us)", p99, micros);
  detailRow("peak RSS, 64-outstanding (MiB, VmHWM)", runHighWater, mib);
  detailRow("flood lines/s", floodRate, grouped);
  detailRow("flood peak RSS (MiB, VmHWM)", floodHighWater, mib);
  detailRow("flood backlog (lines)", floodBacklog, grouped);
  std::printf("  spawn to ready (ms): adapter min %s max %s  |  cat min %s max %s\n",
              millis(*std::min_element(ready.adapter.begin(), ready.adapter.end())).c_str(),
              millis(*std::max_element(ready.adapter.begin(), ready.adapter.end())).c_str(),
              millis(*std::min_element(ready.cat.begin(), ready.cat.end())).c_str(),
              millis(*std::max_element(ready.cat.begin(), ready.cat.end())).c_str());

  std::printf("\nVmHWM is read just before end of input, so it is the program's own peak.\n");
  std::printf("ru_maxrss also counts the driver's resident pages at posix_spawn (%s MiB now),\n",
              mib(driverRss).c_str());
  std::printf("so it never reads below that.\n");
  std::printf("bytes per queued line = (flood VmHWM - idle VmHWM) / most lines unanswered.\n");
  std::printf("total time %.1f s\n", secondsSince(benchBegin));
  return 0;
}

}  // namespace
}  // namespace adapter

int main(int argc, char** argv) { return adapter::run(argc, argv); }
