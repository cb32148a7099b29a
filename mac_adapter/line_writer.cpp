// LineWriter: whole-line writes with the retry and exit rules of standard output.
#include "mac_adapter/line_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <string>

#include "mac_adapter/diagnostic.h"
#include "mac_adapter/platform.h"

namespace adapter {

namespace {

/// Lines handed to one writev: few enough for every platform's IOV_MAX.
constexpr std::size_t linesPerWrite = 64;

/// Whether a failed write of `error` is tried again (after a pause for EAGAIN); exits the
/// process on any other error.
bool retries(int error) {
  if (error == EINTR) return true;
  if (error == EAGAIN) {
    ::usleep(1000);
    return true;
  }
  if (error == EPIPE) ::_exit(0);
  logDiagnostic("stdout write failed: errno " + std::to_string(error));
  ::_exit(1);
}

/// Whether `fd` takes a write of up to PIPE_BUF bytes without blocking now (or fails at
/// once: a reader that has gone).
bool hasRoomNow(int fd) {
  pollfd wire{fd, POLLOUT, 0};
  int ready;
  while ((ready = ::poll(&wire, 1, 0)) < 0 && errno == EINTR) {
  }
  return ready > 0 && wire.revents != 0;
}

}  // namespace

LineWriter::~LineWriter() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    changed_.notify_all();
  }
  if (drainer_.joinable()) drainer_.join();
}

int LineWriter::takeStandardOutput() {
  // Above the standard three, so that a later dup2 onto 0 to 2 never closes the wire.
  const int wire = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nothing >= 0) {
      ::dup2(nothing, STDOUT_FILENO);
      ::close(nothing);
    }
  }
  return wire;
}

void LineWriter::write(const JSONValue& message) {
  std::string line;
  try {
    line = message.protocolLine();
  } catch (const std::exception& error) {
    logDiagnostic(std::string("could not encode an outgoing message: ") + error.what());
    return;
  }
  write(std::move(line));
}

void LineWriter::write(std::string_view line) { writeLine(line, nullptr); }

void LineWriter::write(std::string&& line) { writeLine(line, &line); }

void LineWriter::writeLine(std::string_view line, std::string* owned) {
  std::vector<std::string> givenBefore;
  {
    std::unique_lock guard(lock_);
    if (line.size() >= longLineBytes) {
      // Written by its own thread: the short lines given meanwhile leave first (the writer
      // hands over after one more batch of them), and no other thread writes it for us.
      ++longLinesWaiting_;
      changed_.wait(guard, [this] { return !writing_; });
      --longLinesWaiting_;
      writing_ = true;
      // What was queued before is older than this line (this thread's own lines perhaps).
      givenBefore.swap(queued_);
      queuedBytes_ = 0;
      changed_.notify_all();
    } else {
      changed_.wait(guard, [&] {
        return descriptorFree() || queuedBytes_ == 0 ||
               queuedBytes_ + line.size() <= maxQueuedBytes;
      });
      if (!descriptorFree()) {
        queuedBytes_ += line.size();
        if (owned) {
          queued_.push_back(std::move(*owned));
        } else {
          queued_.emplace_back(line);
        }
        return;
      }
      writing_ = true;
    }
  }
  if (!givenBefore.empty()) writeAll(givenBefore);
  writeAll(line);
  writeOneBatchAndRelease();
}

bool LineWriter::writeWithoutBlocking(std::string& lines,
                                      std::chrono::steady_clock::duration waitForRoom) {
  {
    std::unique_lock guard(lock_);
    if (!descriptorFree() || !queued_.empty() || lines.size() > PIPE_BUF) {
      if (!changed_.wait_for(guard, waitForRoom, [&] {
            return queuedBytes_ == 0 || queuedBytes_ + lines.size() <= maxQueuedBytes;
          })) {
        return false;
      }
      queuedBytes_ += lines.size();
      queued_.push_back(std::move(lines));
      // Nobody writes (and no long line is about to): "stdout-writer" takes these.
      if (descriptorFree()) {
        writing_ = true;
        releaseOrHandOver();
      }
      return true;
    }
    writing_ = true;
  }
  if (hasRoomNow(fd_)) {
    // At most PIPE_BUF bytes into a pipe with room: the write does not block.
    writeAll(std::string_view(lines));
    lines.clear();
    std::lock_guard guard(lock_);
    releaseOrHandOver();
    return true;
  }
  std::lock_guard guard(lock_);
  queuedBytes_ += lines.size();
  queued_.push_back(std::move(lines));
  releaseOrHandOver();
  return true;
}

void LineWriter::writeOneBatchAndRelease() {
  std::vector<std::string> lines;
  {
    std::lock_guard guard(lock_);
    if (queued_.empty() || longLinesWaiting_ > 0) {
      releaseOrHandOver();
      return;
    }
    lines.swap(queued_);
    queuedBytes_ = 0;
    changed_.notify_all();
  }
  writeAll(lines);
  std::lock_guard guard(lock_);
  releaseOrHandOver();
}

void LineWriter::releaseOrHandOver() {
  if (!queued_.empty() && longLinesWaiting_ == 0) {
    handedOver_ = true;
    if (!drainer_.joinable()) {
      // Started without a stack size of its own: it gets the adapter threads' stack.
      drainer_ = std::thread([this] {
        nameCurrentThread("stdout-writer");
        drainHandedOver();
      });
    }
  } else {
    // A long line waits: it goes next, writing what is queued before itself.
    writing_ = false;
  }
  changed_.notify_all();
}

void LineWriter::drainHandedOver() {
  std::unique_lock guard(lock_);
  while (true) {
    changed_.wait(guard, [this] { return handedOver_ || stopping_; });
    if (!handedOver_) return;
    handedOver_ = false;
    std::vector<std::string> lines;
    while (!queued_.empty() && longLinesWaiting_ == 0) {
      lines.clear();
      lines.swap(queued_);
      queuedBytes_ = 0;
      changed_.notify_all();
      guard.unlock();
      writeAll(lines);
      guard.lock();
    }
    writing_ = false;
    changed_.notify_all();
  }
}

void LineWriter::writeAll(std::string_view line) const {
  while (!line.empty()) {
    const ssize_t n = ::write(fd_, line.data(), line.size());
    if (n >= 0) {
      line.remove_prefix(static_cast<std::size_t>(n));
    } else {
      retries(errno);
    }
  }
}

void LineWriter::writeAll(const std::vector<std::string>& lines) const {
  std::size_t next = 0;    // the first line not wholly written
  std::size_t offset = 0;  // how much of it is
  while (next < lines.size()) {
    iovec parts[linesPerWrite];
    int count = 0;
    for (std::size_t i = next; i < lines.size() && count < static_cast<int>(linesPerWrite); ++i) {
      const std::size_t skip = i == next ? offset : 0;
      parts[count].iov_base = const_cast<char*>(lines[i].data() + skip);
      parts[count].iov_len = lines[i].size() - skip;
      ++count;
    }
    ssize_t n = ::writev(fd_, parts, count);
    if (n < 0) {
      retries(errno);
      continue;
    }
    auto written = static_cast<std::size_t>(n);
    while (next < lines.size() && written >= lines[next].size() - offset) {
      written -= lines[next].size() - offset;
      offset = 0;
      ++next;
    }
    offset += written;
  }
}

bool LineWriter::waitUntilWritten(std::chrono::steady_clock::duration limit) {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, limit, [this] { return written(); });
}

void LineWriter::exitProcess(int status) {
  std::unique_lock guard(lock_);
  // Held to the end, so that no line starts after the wait.
  (void)changed_.wait_for(guard, std::chrono::seconds(1), [this] { return written(); });
  ::_exit(status);
}

}  // namespace adapter
