// ChildProcess: spawning, feeding and draining a child over pipes.
#include "mac_adapter/child_process_testing.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string_view>

// Starts a program with pipes on its standard streams and follows it to its exit status. The
// constructor makes the pipes, decides what the child's descriptors 0 to 3 become, builds its
// environment and starts it with posix_spawn, or with fork and exec when it must run as another
// user. From then on pump moves output from the pipes into two buffers, and readLines and
// waitForExit take it from there. Whichever method collects the child stores the result in
// status_; later waits look there first, since a collected pid may already belong to another
// process.
extern char** environ;

namespace adapter::testing {

namespace {

// The message is built from errno, so nothing that may change errno can stand between the failing
// call and this one. Callers that get an error number another way store it in errno first.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// pipe2 is Linux's; this runs on macOS too, and the test programs start their children one
// at a time, so nothing can inherit the descriptors between the two calls.
void makePipe(int fds[2]) {
  check(::pipe(fds) == 0, "pipe");
  for (int i = 0; i < 2; ++i) check(::fcntl(fds[i], F_SETFD, FD_CLOEXEC) == 0, "fcntl");
}

// F_SETFL replaces the whole set of status flags, so the present ones are read and kept.
void setNonBlocking(int fd) {
  check(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0, "fcntl");
}

/// Starts `argv` with `fds` as its descriptors 0 to 3 (-1: closed, -2: as they are)
/// as `user`: fork, switch user, exec. The exec closes the status pipe's write end, so end
/// of file on it means the program runs; an errno on it means it never did.
pid_t forkAsUser(const std::vector<char*>& argv, const std::vector<char*>& env, const int fds[4],
                 uid_t user) {
  int status[2];
  makePipe(status);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here: the parent has other threads.
    for (int target = 0; target < 4; ++target) {
      if (fds[target] == -1) ::close(target);
      if (fds[target] >= 0) ::dup2(fds[target], target);
    }
    // The user's number serves as the group's number too. The group is set first, because after
    // setuid the process is no longer root and may not change it.
    int error = 0;
    // As root, setgid and setuid set the real, effective and saved ids alike.
    if (::setgid(user) != 0 || ::setuid(user) != 0) {
      error = errno;
    } else {
      // A working directory the user cannot reach by its path (a checkout in a private
      // folder) would fail programs that look at theirs; the root folder stands for it.
      char here[4096];
      if ((::getcwd(here, sizeof here) == nullptr || ::access(here, X_OK) != 0) &&
          ::chdir("/") != 0) {
        error = errno;
      }
      ::execve(argv[0], argv.data(), env.data());
      error = errno;
    }
    // Reached only after a failure, since a successful execve does not return. The parent's read
    // gets this number.
    [[maybe_unused]] const auto written = ::write(status[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(status[1]);
  // The parent's own write end had to be closed before this read: while it stayed open, the read
  // would never meet end of file, even after a successful exec.
  int error = 0;
  ssize_t got;
  while ((got = ::read(status[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(status[0]);
  if (pid < 0 || got != 0) {
    // The constructor throws in this case and its destructor does not run, so the failed child
    // must be collected here or it would stay a zombie.
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    errno = pid < 0 ? errno : error;
    check(false, "start as user");
  }
  return pid;
}

/// Where the build's programs are copied for another user: a folder every user may enter,
/// removed when the test program ends.
class ReachableCopies {
 public:
  // The form with an error code keeps a failed removal from throwing out of a destructor.
  ~ReachableCopies() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  // Copies are told apart by file name alone, so programs given here need distinct names. The lock
  // covers the whole body, so a second caller cannot see a copy that is only half written.
  std::string copyOf(const std::string& program) {
    std::lock_guard lock(mutex_);
    if (folder_.empty()) {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "mac-adapter-programs-XXXXXX").string();
      // mkdtemp fills in the X's in place and makes a folder only its owner can enter, hence the
      // wider mode set below.
      if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
      folder_ = pattern;
      ::chmod(folder_.c_str(), 0755);
    }
    const std::string copy = folder_ + "/" + std::filesystem::path(program).filename().string();
    if (!std::filesystem::exists(copy)) {
      std::filesystem::copy_file(program, copy);
      ::chmod(copy.c_str(), 0755);
    }
    return copy;
  }

 private:
  std::mutex mutex_;
  std::string folder_;
};

}  // namespace

std::string programReachableByUser(const std::string& program) {
  // The system's programs are open to every user; the build's may lie in a checkout in a
  // private folder.
  if (::geteuid() != 0 || program.starts_with("/usr/") || program.starts_with("/bin/")) {
    return program;
  }
  // Made on the first call that needs a copy and destroyed at normal program exit, which removes
  // the folder. Until then later children reuse the copies.
  static ReachableCopies copies;
  return copies.copyOf(program);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
  int inPipe[2], outPipe[2], errPipe[2];
  makePipe(inPipe);
  makePipe(outPipe);
  makePipe(errPipe);
  int childIn = inPipe[0];
  if (options.stdinPath) {
    childIn = ::open(options.stdinPath->c_str(), O_RDONLY | O_CLOEXEC);
    check(childIn >= 0, "open stdin path");
  }
  // The flag lives on the shared open file description, so the child sees it too.
  if (options.nonBlockingStdin) setNonBlocking(inPipe[0]);
  if (options.nonBlockingStdout) setNonBlocking(outPipe[1]);

  int childOut = outPipe[1];
  if (options.stdoutKind == Options::Stdout::devFull) {
    childOut = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    check(childOut >= 0, "open /dev/full");
  }
  if (options.stdoutKind == Options::Stdout::closed) childOut = -1;
  // With the read end closed before the child starts, even its first write meets a pipe without a
  // reader.
  if (options.stdoutKind == Options::Stdout::pipeWithoutReader) {
    ::close(outPipe[0]);
    outPipe[0] = -1;
  }
  int childErr = options.inheritStderr ? -2 : errPipe[1];
  // Comes after the other choices and so overrides them for both streams. The output pipes are
  // still made, but with no writer left after the start they report end of file at once.
  if (options.discardOutput) {
    childOut = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    check(childOut >= 0, "open /dev/null");
    childErr = childOut;
  }
  // A -2 matches neither the close nor the duplicate step of either way of starting, so that
  // descriptor passes to the child by the usual rules of exec.
  const int childFds[4] = {childIn, childOut, childErr, options.descriptor3.value_or(-2)};

  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  for (const auto& extra : options.environment) {
    // The name keeps its '=', so an extra "PATH=/x" replaces "PATH=/bin" but leaves "PATHS=1"
    // alone. An entry must contain '=': without one the name is empty and matches every variable.
    const auto name = extra.substr(0, extra.find('=') + 1);
    std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    environment.push_back(extra);
  }
  std::vector<std::string> arguments = argv;
  if (options.asUser && !arguments.empty()) {
    arguments[0] = programReachableByUser(arguments[0]);
    // A sanitizer's suppressions file in the checkout must be reachable too.
    for (auto& e : environment) {
      if (!e.starts_with("TSAN_OPTIONS=")) continue;
      const auto at = e.find("suppressions=");
      if (at == std::string::npos) continue;
      const auto start = at + std::string_view("suppressions=").size();
      // The path ends at a space, a colon or the end of the entry; npos is the largest value, so
      // min turns "not found" into the size. In "TSAN_OPTIONS=suppressions=/a/s.txt:x=1" only
      // "/a/s.txt" is replaced.
      const auto end = std::min(e.find_first_of(" :", start), e.size());
      e.replace(start, end - start, programReachableByUser(e.substr(start, end - start)));
    }
  }
  // These pointers lead into the strings of arguments and environment, so neither vector may
  // change from here until the program has started.
  std::vector<char*> argvPointers, envPointers;
  for (const auto& a : arguments) argvPointers.push_back(const_cast<char*>(a.c_str()));
  argvPointers.push_back(nullptr);
  for (const auto& e : environment) envPointers.push_back(const_cast<char*>(e.c_str()));
  envPointers.push_back(nullptr);

  // Taken before the start, so times measured from it include the cost of starting the program.
  started_ = std::chrono::steady_clock::now();
  if (options.asUser) {
    pid_ = forkAsUser(argvPointers, envPointers, childFds, *options.asUser);
  } else {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int target = 0; target < 4; ++target) {
      if (childFds[target] == -1) posix_spawn_file_actions_addclose(&actions, target);
      if (childFds[target] >= 0)
        posix_spawn_file_actions_adddup2(&actions, childFds[target], target);
    }
    const int spawned = ::posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr,
                                      argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno, which is where check looks.
    if (spawned != 0) {
      errno = spawned;
      check(false, "posix_spawn");
    }
  }
  ::close(inPipe[0]);
  // The child holds its own duplicates by now. The parent must let go of the child's ends, or it
  // would never see end of file on the output pipes.
  if (childIn != inPipe[0]) ::close(childIn);
  ::close(outPipe[1]);
  if (childOut >= 0 && childOut != outPipe[1]) ::close(childOut);
  ::close(errPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
  err_ = errPipe[0];
  if (options.inheritStderr) {
    ::close(err_);
    err_ = -1;
  }
  // The child reads the file, so nobody reads the input pipe; closing it makes stdinFd() return
  // -1.
  if (options.stdinPath) closeStdin();
  // Writing to a child that has gone then fails with EPIPE instead of ending this process. The
  // setting holds for the whole process and outlasts this object.
  std::signal(SIGPIPE, SIG_IGN);
}

ChildProcess::~ChildProcess() {
  if (!status_ && pid_ > 0) killAndReap();
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) ::close(fd);
  }
}

void ChildProcess::recordStatus(int rawStatus, const rusage& usage) {
  // A child that exits with 3 gives 3; one ended by SIGKILL, signal 9, gives 128 + 9 = 137.
  status_ = WIFEXITED(rawStatus) ? WEXITSTATUS(rawStatus) : 128 + WTERMSIG(rawStatus);
  usage_ = usage;
}

bool ChildProcess::hasExited() {
  int rawStatus = 0;
  rusage usage{};
  // With WNOHANG, wait4 returns 0 while the child still runs, so only a result equal to the pid
  // means it was collected.
  if (!status_ && ::wait4(pid_, &rawStatus, WNOHANG, &usage) == pid_)
    recordStatus(rawStatus, usage);
  return status_.has_value();
}

void ChildProcess::stop(int signal) {
  if (status_) return;
  ::kill(pid_, signal);
  reap();
}

void ChildProcess::killAndAwaitZombie() {
  if (!killed_) ::kill(pid_, SIGKILL);
  killed_ = true;
  siginfo_t info{};
  // WNOWAIT leaves the child uncollected: its pid stays taken and status_ stays empty until a
  // later call reaps it.
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 &&
         errno == EINTR) {
  }
}

// After killAndAwaitZombie only the collecting is left, which killed_ tells. A child that had
// already ended by itself keeps its own exit status, as a signal does not change a zombie.
void ChildProcess::killAndReap() {
  if (status_) return;
  if (!killed_) ::kill(pid_, SIGKILL);
  killed_ = true;
  int rawStatus = 0;
  rusage usage{};
  while (::wait4(pid_, &rawStatus, 0, &usage) < 0 && errno == EINTR) {
  }
  recordStatus(rawStatus, usage);
}

// The out and err of the result stay empty. A child that fills its output pipe cannot finish while
// this waits, so use waitForExit for one that prints much.
ChildProcess::Exit ChildProcess::reap() {
  int rawStatus = 0;
  rusage usage{};
  while (!status_) {
    if (::wait4(pid_, &rawStatus, 0, &usage) == pid_) {
      recordStatus(rawStatus, usage);
    } else if (errno != EINTR) {
      check(false, "wait4");
    }
  }
  Exit exit;
  exit.status = *status_;
  exit.usage = usage_;
  return exit;
}

void ChildProcess::write(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Drain the child's output meanwhile so that a chatty child cannot block us.
    pollfd fds[] = {{in_, POLLOUT, 0}};
    ::poll(fds, 1, 10);
    // The reader is gone, so the remaining bytes are dropped without an error; the caller learns
    // of the child's end from its status.
    if (fds[0].revents & (POLLERR | POLLHUP)) return;
    if (fds[0].revents & POLLOUT) {
      ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
      if (n > 0)
        done += static_cast<std::size_t>(n);
      else if (n < 0 && errno != EAGAIN && errno != EINTR)
        return;
    }
    pump(0);
  }
}

void ChildProcess::closeStdin() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

void ChildProcess::closeStdout() {
  if (out_ >= 0) ::close(out_);
  out_ = -1;
}

void ChildProcess::pump(int timeoutMs) {
  pollfd fds[2];
  int count = 0;
  if (out_ >= 0) fds[count++] = {out_, POLLIN, 0};
  if (err_ >= 0) fds[count++] = {err_, POLLIN, 0};
  // With both pipes closed there is nothing to poll. Sleeping for the timeout keeps loops such as
  // the one in waitForExit from spinning.
  if (count == 0) {
    if (timeoutMs > 0) ::usleep(static_cast<useconds_t>(timeoutMs) * 1000);
    return;
  }
  if (::poll(fds, static_cast<nfds_t>(count), timeoutMs) <= 0) return;
  char buffer[65536];
  for (int i = 0; i < count; ++i) {
    // A hangup is read as well: the pipe may still hold bytes, and only a read of 0 shows that it
    // is empty and closed. Each call takes at most one buffer per stream.
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
    if (n > 0) {
      (fds[i].fd == out_ ? outBuffer_ : errBuffer_).append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      if (fds[i].fd == out_)
        closeStdout();
      else {
        ::close(err_);
        err_ = -1;
      }
    }
  }
}

std::vector<std::string> ChildProcess::readLines(std::size_t count,
                                                 std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Counts what earlier calls left in the buffer too, so lines already there are returned without
  // polling.
  auto complete = [&] {
    return static_cast<std::size_t>(std::count(outBuffer_.begin(), outBuffer_.end(), '\n'));
  };
  while (complete() < count && out_ >= 0 && std::chrono::steady_clock::now() < deadline) pump(20);
  std::vector<std::string> lines;
  // May return fewer than `count` lines after a timeout or end of output. Extra lines and an
  // unfinished last one stay in the buffer for the next call or for waitForExit.
  while (lines.size() < count) {
    auto end = outBuffer_.find('\n');
    if (end == std::string::npos) break;
    lines.push_back(outBuffer_.substr(0, end));
    outBuffer_.erase(0, end + 1);
  }
  return lines;
}

ChildProcess::Exit ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
  Exit exit;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int rawStatus = 0;
  rusage usage{};
  while (true) {
    pump(20);
    if (!status_ && ::wait4(pid_, &rawStatus, WNOHANG, &usage) == pid_) {
      recordStatus(rawStatus, usage);
    }
    // The exit alone is not enough: the pipes may still hold output, so both must reach end of
    // file as well.
    if (status_ && out_ < 0 && err_ < 0) break;
    if (std::chrono::steady_clock::now() > deadline) {
      // When the child has ended but another process still holds a pipe open, the wait stops at
      // the deadline too, without counting as timed out.
      if (!status_) {
        exit.timedOut = true;
        killAndReap();
      }
      break;
    }
  }
  // Holds only what readLines has not already handed out.
  exit.out = std::move(outBuffer_);
  exit.err = std::move(errBuffer_);
  exit.status = *status_;
  exit.usage = usage_;
  return exit;
}

// "a\n\nb" gives "a", "" and "b"; "a\n" gives just "a", since the loop ends once start reaches the
// size; empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace adapter::testing
