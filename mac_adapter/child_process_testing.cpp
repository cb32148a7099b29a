// ChildProcess: spawning, feeding and draining a child over pipes.
#include "mac_adapter/child_process_testing.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace adapter::testing {

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// pipe2 is Linux's; this runs on macOS too, and the test programs start their children one
// at a time, so nothing can inherit the descriptors between the two calls.
void makePipe(int fds[2]) {
  check(::pipe(fds) == 0, "pipe");
  for (int i = 0; i < 2; ++i) check(::fcntl(fds[i], F_SETFD, FD_CLOEXEC) == 0, "fcntl");
}

void setNonBlocking(int fd) {
  check(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0, "fcntl");
}

}  // namespace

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
  if (options.stdoutKind == Options::Stdout::pipeWithoutReader) {
    ::close(outPipe[0]);
    outPipe[0] = -1;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, childIn, 0);
  if (options.stdoutKind == Options::Stdout::closed) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else {
    posix_spawn_file_actions_adddup2(&actions, childOut, 1);
  }
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  for (const auto& extra : options.environment) {
    const auto name = extra.substr(0, extra.find('=') + 1);
    std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    environment.push_back(extra);
  }
  std::vector<char*> argvPointers, envPointers;
  for (const auto& a : argv) argvPointers.push_back(const_cast<char*>(a.c_str()));
  argvPointers.push_back(nullptr);
  for (const auto& e : environment) envPointers.push_back(const_cast<char*>(e.c_str()));
  envPointers.push_back(nullptr);

  const int spawned = ::posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, argvPointers.data(),
                                    envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    errno = spawned;
    check(false, "posix_spawn");
  }
  ::close(inPipe[0]);
  if (childIn != inPipe[0]) ::close(childIn);
  ::close(outPipe[1]);
  if (childOut != outPipe[1]) ::close(childOut);
  ::close(errPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
  err_ = errPipe[0];
  if (options.stdinPath) closeStdin();
  std::signal(SIGPIPE, SIG_IGN);
}

ChildProcess::~ChildProcess() {
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) ::close(fd);
  }
}

void ChildProcess::write(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Drain the child's output meanwhile so that a chatty child cannot block us.
    pollfd fds[] = {{in_, POLLOUT, 0}};
    ::poll(fds, 1, 10);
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
  if (count == 0) {
    if (timeoutMs > 0) ::usleep(static_cast<useconds_t>(timeoutMs) * 1000);
    return;
  }
  if (::poll(fds, static_cast<nfds_t>(count), timeoutMs) <= 0) return;
  char buffer[65536];
  for (int i = 0; i < count; ++i) {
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
  auto complete = [&] {
    return static_cast<std::size_t>(std::count(outBuffer_.begin(), outBuffer_.end(), '\n'));
  };
  while (complete() < count && out_ >= 0 && std::chrono::steady_clock::now() < deadline) pump(20);
  std::vector<std::string> lines;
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
  while (true) {
    pump(20);
    if (!status_ && ::waitpid(pid_, &rawStatus, WNOHANG) == pid_) {
      status_ = WIFEXITED(rawStatus) ? WEXITSTATUS(rawStatus) : 128 + WTERMSIG(rawStatus);
    }
    if (status_ && out_ < 0 && err_ < 0) break;
    if (std::chrono::steady_clock::now() > deadline) {
      if (!status_) {
        exit.timedOut = true;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &rawStatus, 0);
        status_ = 128 + SIGKILL;
      }
      break;
    }
  }
  exit.out = std::move(outBuffer_);
  exit.err = std::move(errBuffer_);
  exit.status = *status_;
  return exit;
}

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
