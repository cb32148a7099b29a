// Tests of LineWriter: whole lines from many threads, queued lines, the wire moved aside.
#include "mac_adapter/line_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace adapter {
namespace {

// Checks through real pipes that LineWriter keeps lines whole and in the expected order when many
// threads write, when nobody reads and when the reader is slow. The tests fill a pipe or leave it
// unread to block a writer, give further lines meanwhile, then start a reader and compare the
// whole text. Reading goes on until end of file, so each test must close every write end before it
// waits for the text. The writer has to be done with the descriptor before that, which is why
// waitUntilWritten comes ahead of the close.
std::string readAll(int fd) {
  std::string text;
  char chunk[256];
  ssize_t got;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
    text.append(chunk, static_cast<std::size_t>(got));
  return text;
}

// Runs in a forked child because the call rearranges descriptors 1 and 2 of the process, which the
// test program itself still needs.
TEST(LineWriterTest, TakingStandardOutputLeavesDescriptorOneLeadingToStandardError) {
  int out[2];
  int err[2];
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::pipe(err), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only calls that are safe after fork in a process with threads.
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::close(err[0]);
    ::close(err[1]);
    const int wire = LineWriter::takeStandardOutput();
    // The descriptor must lie above the three standard ones and be closed on exec, so that
    // programs started later do not inherit it.
    const bool closeOnExec = wire > STDERR_FILENO && (::fcntl(wire, F_GETFD) & FD_CLOEXEC) != 0;
    const bool written =
        ::write(wire, "wire\n", 5) == 5 && ::write(STDOUT_FILENO, "stray\n", 6) == 6;
    ::_exit(closeOnExec && written ? 0 : 1);
  }
  ::close(out[1]);
  ::close(err[1]);
  // Ends only because the parent closed its write ends above and the child has exited. The few
  // bytes on the other pipe fit in it, so reading one after the other cannot block the child.
  const std::string wire = readAll(out[0]);
  const std::string stray = readAll(err[0]);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(wire, "wire\n");
  EXPECT_EQ(stray, "stray\n");
}

/// A pipe whose read end a thread drains into `text` once started.
struct DrainedPipe {
  DrainedPipe() { EXPECT_EQ(::pipe(fds), 0); }
  // The write end is closed before the join: the reader thread returns only at end of file. A test
  // that never started reading has no thread to join.
  ~DrainedPipe() {
    if (fds[1] >= 0) ::close(fds[1]);
    if (reader.joinable()) reader.join();
    ::close(fds[0]);
  }
  void startReading() {
    reader = std::thread([this] { text = readAll(fds[0]); });
  }
  /// Ends the writing side and waits for everything written.
  const std::string& finish() {
    ::close(fds[1]);
    // Marks the end as closed, so the destructor does not close a number that may have been
    // reused.
    fds[1] = -1;
    // After the join no other thread touches text, so the returned reference can be read without a
    // lock.
    reader.join();
    return text;
  }
  int fds[2] = {-1, -1};
  std::thread reader;
  std::string text;
};

// The line can be rebuilt from its two numbers, which lets a test compare every byte: thread 2,
// sequence 3 gives "2 3 xxx" and a line feed.
std::string lineOf(int thread, int sequence) {
  // Every 25th line larger than any pipe, so that other threads' lines queue behind it.
  const std::size_t pad = sequence % 25 == 0 ? 300'000 : static_cast<std::size_t>(sequence);
  return std::to_string(thread) + " " + std::to_string(sequence) + " " + std::string(pad, 'x') +
         "\n";
}

TEST(LineWriterTest, LinesOfManyThreadsLeaveWholeOnceAndInEachThreadsOrder) {
  constexpr int threads = 8;
  constexpr int linesEach = 100;
  DrainedPipe pipe;
  pipe.startReading();
  LineWriter writer(pipe.fds[1]);
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([&writer, t] {
      for (int i = 0; i < linesEach; ++i) {
        std::string line = lineOf(t, i);
        // Both overloads get long lines: of the sequences 0, 25, 50 and 75, the even ones are
        // moved and the odd ones passed as views.
        if (i % 2) {
          writer.write(std::string_view(line));
        } else {
          writer.write(std::move(line));
        }
      }
    });
  }
  for (auto& w : writers) w.join();
  // Must come before finish, which closes the descriptor the writer still uses.
  ASSERT_TRUE(writer.waitUntilWritten(std::chrono::seconds(60)));
  const std::string& text = pipe.finish();
  std::map<int, int> next;
  std::size_t begin = 0;
  int lines = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    ASSERT_NE(end, std::string::npos) << "a cut line at " << begin;
    const std::string line = text.substr(begin, end + 1 - begin);
    begin = end + 1;
    // stoi stops at the first space, so this reads the thread's number; the next line reads the
    // sequence after that space.
    const int t = std::stoi(line);
    const int i = std::stoi(line.substr(line.find(' ') + 1));
    ASSERT_EQ(line, lineOf(t, i)) << "interleaved or cut: " << line.substr(0, 80);
    // A thread's entry starts at 0 and moves on by one per line, so a lost, repeated or swapped
    // line fails here. Only lines missing at the end get past it, and the count of 8 * 100 = 800
    // catches those.
    ASSERT_EQ(i, next[t]++) << "thread " << t << " out of order";
    ++lines;
  }
  EXPECT_EQ(lines, threads * linesEach);
}

TEST(LineWriterTest, ALineGivenWhileAnotherIsBlockedIsQueuedBehindItAndWaitedFor) {
  DrainedPipe pipe;
  LineWriter writer(pipe.fds[1]);
  // More than any pipe holds, with nobody reading: its writer blocks part way.
  const std::string big = std::string(1 << 20, 'b') + "\n";
  std::thread blocked([&] { writer.write(std::string_view(big)); });
  // Bytes in the pipe prove that the big line has started; only then is the short line given.
  int inPipe = 0;
  while (inPipe == 0) {
    ASSERT_EQ(::ioctl(pipe.fds[0], FIONREAD, &inPipe), 0);
    if (inPipe == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto queued = std::async(std::launch::async, [&] { writer.write(std::string_view("short\n")); });
  EXPECT_EQ(queued.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the short line waited for the blocked one";
  // Nobody reads yet and the big line is larger than the pipe, so the wait has to run out.
  EXPECT_FALSE(writer.waitUntilWritten(std::chrono::milliseconds(50)));
  pipe.startReading();
  EXPECT_TRUE(writer.waitUntilWritten(std::chrono::seconds(30)));
  blocked.join();
  EXPECT_EQ(pipe.finish(), big + "short\n");
}

TEST(LineWriterTest, AShortLineGoesAheadOfALongOneThatHasNotStarted) {
  DrainedPipe pipe;
  LineWriter writer(pipe.fds[1]);
  const std::string first = std::string(1 << 20, 'a') + "\n";
  // With its line feed this is one byte longer than longLineBytes.
  const std::string waiting = std::string(LineWriter::longLineBytes, 'w') + "\n";
  std::thread blocked([&] { writer.write(std::string_view(first)); });
  int inPipe = 0;
  while (inPipe == 0) {
    ASSERT_EQ(::ioctl(pipe.fds[0], FIONREAD, &inPipe), 0);
    if (inPipe == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Has a thread of its own so the test can go on even if this write does not return while the
  // pipe is full.
  std::thread longOne([&] { writer.write(std::string_view(waiting)); });
  // Given after the long line (on a quiet machine): it still leaves before it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Given from the test's own thread before anyone reads, so it must return while the first line
  // is still stuck.
  writer.write(std::string_view("short\n"));
  pipe.startReading();
  blocked.join();
  longOne.join();
  EXPECT_TRUE(writer.waitUntilWritten(std::chrono::seconds(30)));
  EXPECT_EQ(pipe.finish(), first + "short\n" + waiting);
}

/// Fills the pipe that `fd` writes to, returning what it wrote.
std::string fillPipe(int fd) {
  // The pipe is made non-blocking only for the filling, so that a full pipe ends the loop with an
  // error instead of a wait; the old flags are put back afterwards.
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::string filled;
  const std::string chunk(4096, 'f');
  ssize_t n;
  while ((n = ::write(fd, chunk.data(), chunk.size())) > 0)
    filled.append(chunk, 0, static_cast<std::size_t>(n));
  ::fcntl(fd, F_SETFL, flags);
  return filled;
}

/// Line `sequence` of a thread that gives lines of 1,000 bytes.
std::string numberedLine(int sequence) {
  // Cut or padded to 999 bytes, so that the line feed makes exactly 1,000 and line i starts at
  // byte (i - 1) * 1000.
  std::string line = std::to_string(sequence) + " ";
  line.resize(999, 'n');
  return line + "\n";
}

/// Fails unless `text` is numberedLine(1) to numberedLine(count), whole and in order.
void expectNumberedLines(const std::string& text, int count) {
  ASSERT_EQ(text.size(), static_cast<std::size_t>(count) * 1000) << "lines lost or cut";
  for (int i = 1; i <= count; ++i) {
    ASSERT_EQ(text.compare((i - 1) * 1000, 1000, numberedLine(i)), 0)
        << "line " << i << " cut, interleaved or out of order";
  }
}

TEST(LineWriterTest, AWriterHeldByAFullPipeLeavesAfterItsOwnLineAndOneBatch) {
  // A parent that reads slowly, and a thread that queues lines faster than it reads: the
  // thread that wrote first must not be the one to write them all.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string text;
  // Takes at most 64 KiB per round and then sleeps, which leaves the flood time to queue more
  // lines than are read.
  auto readSlowly = [&] {
    char chunk[65536];
    ssize_t got;
    while ((got = ::read(fds[0], chunk, sizeof chunk)) > 0) {
      text.append(chunk, static_cast<std::size_t>(got));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  const std::string own = "own " + std::string(1 << 20, 'o') + "\n";
  std::atomic<bool> ownReturned = false;
  std::atomic<int> flooded = 0;
  bool floodOutlasted = false;
  std::thread slowParent;
  {
    // The inner scope destroys the writer before the descriptor it writes to is closed.
    LineWriter writer(fds[1]);
    std::thread first([&] {
      writer.write(std::string_view(own));
      ownReturned = true;
    });
    // The first writer fills the pipe, the flood starts queueing, then the parent reads.
    int inPipe = 0;
    while (inPipe == 0) {
      EXPECT_EQ(::ioctl(fds[0], FIONREAD, &inPipe), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stops as soon as the first writer has returned. The limit of 30 seconds turns a writer that
    // is held for good into a failed check instead of an endless test.
    std::thread flood([&] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!ownReturned && std::chrono::steady_clock::now() < until) {
        // flooded counts finished writes, so the lines are numbered from 1 and its last value is
        // the number of lines to expect.
        writer.write(numberedLine(flooded + 1));
        ++flooded;
      }
      floodOutlasted = !ownReturned;
    });
    while (flooded < 10) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Starts only after ten lines were given behind the blocked one, so the first writer finds a
    // queue when the pipe begins to drain.
    slowParent = std::thread(readSlowly);
    flood.join();
    first.join();
    EXPECT_FALSE(floodOutlasted) << "the first writer wrote the flood until it stopped";
    EXPECT_TRUE(writer.waitUntilWritten(std::chrono::seconds(60)));
  }
  ::close(fds[1]);
  slowParent.join();
  ::close(fds[0]);
  // The first line must be whole and ahead of the flood, which then follows in order without a
  // gap.
  ASSERT_TRUE(text.starts_with(own));
  expectNumberedLines(text.substr(own.size()), flooded);
}

TEST(LineWriterTest, TheReadersWritesNeverWaitOnAFullPipe) {
  DrainedPipe pipe;
  // Full before the writer exists, so its first line already finds no room.
  const std::string filled = fillPipe(pipe.fds[1]);
  LineWriter writer(pipe.fds[1]);
  auto given = std::async(std::launch::async, [&] {
    int count = 0;
    while (true) {
      std::string line = numberedLine(count + 1);
      // The line is passed by reference: it is empty after being taken and unchanged when refused,
      // so the caller could offer it again.
      if (!writer.writeWithoutBlocking(line, std::chrono::milliseconds(10))) {
        EXPECT_EQ(line, numberedLine(count + 1)) << "a line not taken was changed";
        return count;
      }
      EXPECT_TRUE(line.empty());
      ++count;
    }
  });
  ASSERT_EQ(given.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "a write of the reader waited on the pipe";
  // The refused line is counted in the check below, as it is the one that would have reached the
  // bound. Were the bound 2,500 bytes, two taken lines would pass, since a third makes 3,000.
  const int count = given.get();
  // The queue took lines up to its bound.
  EXPECT_GE(static_cast<std::size_t>(count + 1) * 1000, LineWriter::maxQueuedBytes);
  pipe.startReading();
  EXPECT_TRUE(writer.waitUntilWritten(std::chrono::seconds(60)));
  const std::string& text = pipe.finish();
  // The filling must come first, followed by exactly the lines that were taken; the refused one
  // must not appear.
  ASSERT_TRUE(text.starts_with(filled));
  expectNumberedLines(text.substr(filled.size()), count);
}

}  // namespace
}  // namespace adapter
