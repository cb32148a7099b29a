// LineWriter: the serialised writer of whole lines to standard output.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "adapter_core/json_value.h"

namespace adapter {

/// Writes whole lines to one file descriptor, one writer at a time, so lines never
/// interleave. A short line given while another thread is writing is queued and written by
/// that thread right after its own, so that a short answer never sleeps on a lock behind a
/// long one (a listing of thousands of applications) and needs no thread woken to leave. A
/// writer writes its own line and at most the one batch queued by the time that line is out;
/// what was queued after is handed to the thread "stdout-writer" (started at the first need),
/// so no caller, the main thread included, is held by other threads' lines for longer. A
/// long line (longLineBytes or more) is written by its own thread once the descriptor is
/// free, after the short lines queued by then, so the reader or an answering thread never
/// writes another's half megabyte. The lines of one thread leave in the order it gave them;
/// a short line may leave ahead of another thread's long line that has not started. Exits
/// the process on a failed write: status 0 when the reader has gone (EPIPE), status 1 with a
/// diagnostic on any other error.
///
/// The reader of standard input writes with writeWithoutBlocking, which never waits on the
/// pipe, so a parent that stops reading cannot keep the reader from seeing end of input. A
/// parent that writes all its commands before reading any answer is therefore answered up
/// to what the pipe holds plus maxQueuedBytes (about 5 MiB of answers with the adapter's
/// 1 MiB pipe); past that the reader stops reading until the parent reads.
class LineWriter {
 public:
  /// Past this many bytes queued, a caller waits for the writing thread to take them
  /// (a parent that stopped reading holds the callers, not an ever larger queue).
  static constexpr std::size_t maxQueuedBytes = 4 * 1024 * 1024;
  /// Lines from this size on given to write() are never queued: their own thread writes them.
  static constexpr std::size_t longLineBytes = 64 * 1024;

  explicit LineWriter(int fd = 1) : fd_(fd) {}
  /// Waits for the lines handed to "stdout-writer" to be written, then ends that thread.
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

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
  /// written with at most the one batch that others queued meanwhile (later ones go to
  /// "stdout-writer"), or (a short line) queued behind the line another thread is writing
  /// (copied, then).
  void write(std::string_view line);

  /// As write(std::string_view), without copying `line` when it has to be queued.
  void write(std::string&& line);

  /// For the reader of standard input: writes `lines` (whole lines, any size) without ever
  /// waiting on the descriptor. They are written at once when the descriptor is free, they
  /// are at most PIPE_BUF bytes and the pipe has room for them (such a write cannot block);
  /// otherwise they are queued for the thread writing, or for "stdout-writer". When the
  /// queue is full, waits up to `waitForRoom` for room: false when none came, `lines`
  /// untouched; true once `lines` is written or queued (moved from, then).
  bool writeWithoutBlocking(std::string& lines, std::chrono::steady_clock::duration waitForRoom);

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
  bool descriptorFree() const { return !writing_ && longLinesWaiting_ == 0; }
  /// Writes at most one batch of what others queued meanwhile, then gives the descriptor up
  /// or hands it, with what is still queued, to "stdout-writer".
  void writeOneBatchAndRelease();
  /// With `lock_` held and the descriptor taken: gives it up, or to "stdout-writer" when
  /// lines are queued and no long line waits.
  void releaseOrHandOver();
  /// The body of "stdout-writer": writes what is handed to it until the queue is empty.
  void drainHandedOver();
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
  /// The descriptor (writing_) has been handed to "stdout-writer".
  bool handedOver_ = false;
  bool stopping_ = false;
  std::thread drainer_;
  int fd_;
};

}  // namespace adapter
