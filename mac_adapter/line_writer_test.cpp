// Tests of LineWriter::takeStandardOutput: the wire moved aside, descriptor 1 to standard error.
#include "mac_adapter/line_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace adapter {
namespace {

std::string readAll(int fd) {
  std::string text;
  char chunk[256];
  ssize_t got;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
    text.append(chunk, static_cast<std::size_t>(got));
  return text;
}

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
    const bool closeOnExec = wire > STDERR_FILENO && (::fcntl(wire, F_GETFD) & FD_CLOEXEC) != 0;
    const bool written =
        ::write(wire, "wire\n", 5) == 5 && ::write(STDOUT_FILENO, "stray\n", 6) == 6;
    ::_exit(closeOnExec && written ? 0 : 1);
  }
  ::close(out[1]);
  ::close(err[1]);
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

}  // namespace
}  // namespace adapter
