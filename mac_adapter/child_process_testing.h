// ChildProcess: the one way the tests and benchmarks run a program, with pipes as a parent would.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace adapter::testing {

/// `program`, or, for a process of root, a copy of it that every user can reach when it may
/// lie where another user cannot go (a program of the build in a private checkout).
/// ChildProcess runs Options::asUser programs through it.
std::string programReachableByUser(const std::string& program);

/// A child process with its standard input, output and error connected to pipes. The
/// constructor returns once the program runs (so /proc/<pid>/exe already names it) and
/// throws when it cannot be started. Killed and reaped on destruction when still there.
class ChildProcess {
 public:
  struct Options {
    /// Extra environment entries, "NAME=value", replacing inherited ones of that name.
    std::vector<std::string> environment;
    /// Puts the child's standard input / output pipe in non-blocking mode.
    bool nonBlockingStdin = false;
    bool nonBlockingStdout = false;
    /// Opens this path as the child's standard input instead of a pipe.
    std::optional<std::string> stdinPath;
    /// What the child's standard output is instead of a pipe that the test reads.
    enum class Stdout { pipe, closed, pipeWithoutReader, devFull };
    Stdout stdoutKind = Stdout::pipe;
    /// Leaves the child's standard error on ours instead of a pipe (its lines stay visible).
    bool inheritStderr = false;
    /// Sends the child's standard output and error to /dev/null (a server nobody reads).
    bool discardOutput = false;
    /// A descriptor of ours that the child gets as its descriptor 3.
    std::optional<int> descriptor3;
    /// Runs the program as this user (needs root).
    std::optional<uid_t> asUser;
  };

  struct Exit {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal
    bool timedOut = false;
    /// What the child used over its life (from wait4).
    rusage usage{};
  };

  ChildProcess(const std::vector<std::string>& argv, const Options& options);
  ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options{}) {}
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  /// When the program was started.
  std::chrono::steady_clock::time_point started() const { return started_; }
  /// The parent's ends of the standard input and output pipes, for callers that drive them
  /// themselves; -1 once closed.
  int stdinFd() const { return in_; }
  int stdoutFd() const { return out_; }

  /// Writes all of `bytes` to the child's standard input.
  void write(const std::string& bytes);
  /// Closes the child's standard input: end of input.
  void closeStdin();
  /// Closes the read end of the child's standard output.
  void closeStdout();
  /// Reads standard output until it holds `count` complete lines (or the time runs out)
  /// and returns them without their line feeds.
  std::vector<std::string> readLines(std::size_t count,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(20));
  /// Reads everything until the child exits (killing it after `timeout`) and reaps it.
  Exit waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  /// Waits for the child to exit without reading its output, and reaps it.
  Exit reap();

  /// Whether the child has ended (it is reaped then); never waits.
  bool hasExited();
  /// Sends `signal` to the child unless it has ended, and reaps it.
  void stop(int signal);

  /// Kills the process and waits until it is a zombie, without reaping it.
  void killAndAwaitZombie();
  /// Kills the process (unless it has ended) and reaps it.
  void killAndReap();

 private:
  void pump(int timeoutMs);
  void recordStatus(int rawStatus, const rusage& usage);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::chrono::steady_clock::time_point started_;
  std::string outBuffer_;
  std::string errBuffer_;
  std::optional<int> status_;
  rusage usage_{};
  bool killed_ = false;
};

/// Splits text into lines at line feeds; a final piece without one is kept as a line.
std::vector<std::string> splitLines(const std::string& text);

}  // namespace adapter::testing
