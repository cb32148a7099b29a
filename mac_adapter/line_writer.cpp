// LineWriter: whole-line writes with the retry and exit rules of standard output.
#include "mac_adapter/line_writer.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "mac_adapter/diagnostic.h"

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

}  // namespace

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
        return (!writing_ && longLinesWaiting_ == 0) || queuedBytes_ == 0 ||
               queuedBytes_ + line.size() <= maxQueuedBytes;
      });
      if (writing_ || longLinesWaiting_ > 0) {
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
  drainAndRelease();
}

void LineWriter::drainAndRelease() {
  std::vector<std::string> lines;
  std::unique_lock guard(lock_);
  while (!queued_.empty()) {
    lines.clear();
    lines.swap(queued_);
    queuedBytes_ = 0;
    changed_.notify_all();
    guard.unlock();
    writeAll(lines);
    guard.lock();
    // A long line waits: it goes next, writing what queued meanwhile before itself.
    if (longLinesWaiting_ > 0) break;
  }
  writing_ = false;
  changed_.notify_all();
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
