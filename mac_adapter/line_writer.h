// LineWriter: the serialised writer of whole lines to standard output.
#pragma once

#include <mutex>
#include <string_view>

#include "adapter_core/json_value.h"

namespace adapter {

/// Writes whole lines to one file descriptor under a lock, so lines never interleave.
/// Exits the process on a failed write: status 0 when the reader has gone (EPIPE),
/// status 1 with a diagnostic on any other error.
class LineWriter {
 public:
  explicit LineWriter(int fd = 1) : fd_(fd) {}

  /// Takes standard output for the protocol alone: returns a close-on-exec duplicate of
  /// descriptor 1 for a LineWriter and points descriptor 1 at standard error (at /dev/null
  /// when there is none), so that a library or a started program writing to descriptor 1
  /// never reaches the wire. -1 when descriptor 1 was not open: writes then fail as they
  /// would have. Called once, before any other thread starts.
  static int takeStandardOutput();

  /// Encodes `message` as one protocol line (outside the lock) and writes it. An
  /// unencodable message is dropped with a diagnostic; the caller is not told.
  void write(const JSONValue& message);

  /// Writes `line`, which the caller has terminated with a line feed, completely:
  /// partial writes continue, EINTR retries at once, EAGAIN after 1 ms.
  void write(std::string_view line);

  /// Takes the lock, so that no line is cut short, and ends the process with `status`
  /// without running static destructors (other threads are still running). A writer
  /// stuck on a reader that never reads holds the lock for ever, so after one second the
  /// process ends without it.
  [[noreturn]] void exitProcess(int status);

 private:
  std::timed_mutex lock_;
  int fd_;
};

}  // namespace adapter
