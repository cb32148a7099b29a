// Tests of the reader loop on real pipes: lines across and within reads, the end of input.
#include "mac_adapter/stdin_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace adapter {
namespace {

// Drives the read loop over a real pipe and checks what reaches its callbacks. A writer thread
// feeds the chunks and then closes the pipe, while the loop runs on the test's own thread and
// fills this record with the events in order and the callback counts. The tests then compare the
// record with the expected framing.
struct Received {
  std::vector<LineSplitter::Event> events;
  int ends = 0;
  int chunkEnds = 0;
};

/// Runs the read loop over a pipe into which `writes` are written one at a time.
Received readFromPipe(const std::vector<std::string>& writes) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  // A pipe holds a limited amount, so writing 100,000 bytes before reading starts could block
  // forever; hence the separate thread.
  std::thread writer([&] {
    for (const auto& chunk : writes) {
      std::size_t done = 0;
      while (done < chunk.size()) {
        ssize_t n = ::write(fds[1], chunk.data() + done, chunk.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(fds[1]);
  });
  Received received;
  StdinReader::run([&](LineSplitter::Event e) { received.events.push_back(std::move(e)); },
                   [&] { ++received.ends; }, [&] { ++received.chunkEnds; }, fds[0]);
  writer.join();
  ::close(fds[0]);
  return received;
}

TEST(StdinReader, FramesLinesAcrossAndWithinReads) {
  const std::string longLine(100'000, 'x');
  // The 100,000-byte line spans both writes, the blank line yields no event, and the unterminated
  // c arrives at end of input.
  auto received =
      readFromPipe({longLine.substr(0, 60'000), longLine.substr(60'000) + "\na\nb\n\nc"});
  EXPECT_EQ(received.events,
            (std::vector<LineSplitter::Event>{
                LineSplitter::Event::line(longLine), LineSplitter::Event::line("a"),
                LineSplitter::Event::line("b"), LineSplitter::Event::line("c")}));
  EXPECT_EQ(received.ends, 1);
  EXPECT_GE(received.chunkEnds, 2) << "one per read, and one after the final line";
}

TEST(StdinReader, OverLongLineIsOneEventAndEmptyInputJustEnds) {
  // At 65,536 bytes per read, 262,145 bytes take at least five reads, yet yield one event.
  auto received = readFromPipe({std::string(262'145, 'y') + "\nok\n"});
  EXPECT_EQ(received.events, (std::vector<LineSplitter::Event>{LineSplitter::Event::tooLong(),
                                                               LineSplitter::Event::line("ok")}));
  received = readFromPipe({});
  EXPECT_TRUE(received.events.empty());
  EXPECT_EQ(received.ends, 1);
}

}  // namespace
}  // namespace adapter
