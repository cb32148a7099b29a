// LineWriter: whole-line writes with the retry and exit rules of standard output.
#include "mac_adapter/line_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "mac_adapter/diagnostic.h"

namespace adapter {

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
  write(std::string_view(line));
}

void LineWriter::write(std::string_view line) {
  std::lock_guard guard(lock_);
  while (!line.empty()) {
    ssize_t n = ::write(fd_, line.data(), line.size());
    if (n >= 0) {
      line.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN) {
      ::usleep(1000);
      continue;
    }
    if (error == EPIPE) ::_exit(0);
    logDiagnostic("stdout write failed: errno " + std::to_string(error));
    ::_exit(1);
  }
}

void LineWriter::exitProcess(int status) {
  (void)lock_.try_lock_for(std::chrono::seconds(1));
  ::_exit(status);
}

}  // namespace adapter
