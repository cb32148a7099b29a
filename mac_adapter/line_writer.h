// LineWriter: the serialised writer of whole lines to standard output.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "adapter_core/json_value.h"

namespace adapter {

/// Writes whole lines to one file descriptor, one writer at a time, so lines never
/// interleave. A short line given while another thread is writing is queued and written by
/// that thread right after its own, so that a short answer never sleeps on a lock behind a
/// long one (a listing of thousands of applications) and needs no thread woken to leave. A
/// long line (longLineBytes or more) is written by its own thread once the descriptor is
/// free, after the short lines queued by then, so the reader or an answering thread never
/// writes another's half megabyte. The lines of one thread leave in the order it gave them;
/// a short line may leave ahead of another thread's long line that has not started. Exits
/// the process on a failed write: status 0 when the reader has gone (EPIPE), status 1 with a
/// diagnostic on any other error.
class LineWriter {
 public:
  /// Past this many bytes queued, a caller waits for the writing thread to take them
  /// (a parent that stopped reading holds the callers, not an ever larger queue).
  static constexpr std::size_t maxQueuedBytes = 4 * 1024 * 1024;
  /// Lines from this size on are never queued: their own thread writes them.
  static constexpr std::size_t longLineBytes = 64 * 1024;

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

  /// Writes `line`, which the caller has terminated with a line feed, completely: partial
  /// writes continue, EINTR retries at once, EAGAIN after 1 ms. Returns once the line is
  /// written, or (a short line) queued behind the line another thread is writing (copied,
  /// then).
  void write(std::string_view line);

  /// As write(std::string_view), without copying `line` when it has to be queued.
  void write(std::string&& line);

  /// Waits until every line given so far has been written (true), or `limit` has passed
  /// (false).
  bool waitUntilWritten(std::chrono::steady_clock::duration limit);

  /// Waits until the lines given so far are written, then ends the process with `status`
  /// without running static destructors (other threads are still running); no line is cut
  /// short and no later one starts. A writer stuck on a reader that never reads would hold
  /// it for ever, so after one second the process ends without waiting.
  [[noreturn]] void exitProcess(int status);

 private:
  /// write(): `owned`, when given, holds `line` and may be moved into the queue.
  void writeLine(std::string_view line, std::string* owned);
  /// Writes what others queued meanwhile, then gives the descriptor up.
  void drainAndRelease();
  void writeAll(std::string_view line) const;
  void writeAll(const std::vector<std::string>& lines) const;
  bool written() const { return !writing_ && queued_.empty() && longLinesWaiting_ == 0; }

  /// Guards the fields below; held only to look at them, never across a write.
  std::mutex lock_;
  std::condition_variable changed_;
  bool writing_ = false;
  std::vector<std::string> queued_;
  std::size_t queuedBytes_ = 0;
  /// Threads waiting to write a long line themselves.
  int longLinesWaiting_ = 0;
  int fd_;
};

}  // namespace adapter
