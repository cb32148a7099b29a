// ChildProcess: runs an executable with pipes on its standard streams, as a parent would.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace adapter::testing {

/// A child process with its standard input, output and error connected to pipes.
class ChildProcess {
 public:
  struct Options {
    /// Extra environment entries, "NAME=value".
    std::vector<std::string> environment;
    /// Puts the child's standard input / output pipe in non-blocking mode.
    bool nonBlockingStdin = false;
    bool nonBlockingStdout = false;
    /// Opens this path as the child's standard input instead of a pipe.
    std::optional<std::string> stdinPath;
    /// What the child's standard output is instead of a pipe that the test reads.
    enum class Stdout { pipe, closed, pipeWithoutReader, devFull };
    Stdout stdoutKind = Stdout::pipe;
  };

  struct Exit {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal
    bool timedOut = false;
  };

  ChildProcess(const std::vector<std::string>& argv, const Options& options);
  ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options{}) {}
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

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
  /// Reads everything until the child exits (killing it after `timeout`).
  Exit waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  void pump(int timeoutMs);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string outBuffer_;
  std::string errBuffer_;
  std::optional<int> status_;
};

/// Splits text into lines at line feeds; a final piece without one is kept as a line.
std::vector<std::string> splitLines(const std::string& text);

}  // namespace adapter::testing
