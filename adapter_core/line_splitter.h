// LineSplitter: cuts the input byte stream into bounded lines at line feeds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace adapter {

/// Frames a byte stream fed in arbitrary chunks into lines, with a byte limit per
/// line (its line feed not counted). Owned and mutated by one thread.
class LineSplitter {
 public:
  /// One framed line (never empty, without its line feed) or one over-long line.
  struct Event {
    enum class Kind { line, tooLong };
    Kind kind = Kind::line;
    std::string bytes;  // empty for tooLong

    static Event line(std::string bytes) { return {Kind::line, std::move(bytes)}; }
    static Event tooLong() { return {Kind::tooLong, {}}; }
    bool operator==(const Event&) const = default;
  };

  explicit LineSplitter(std::int64_t maxLineBytes) : maxLineBytes_(maxLineBytes) {}

  /// Takes one chunk (possibly empty) and returns the events it completes, in order.
  /// Every over-long line yields exactly one tooLong, reported as soon as the limit
  /// is crossed; an empty line yields nothing.
  std::vector<Event> feed(std::string_view chunk);

  /// Like feed(), but hands each event to `sink` instead of collecting them.
  template <typename Sink>
  void feed(std::string_view chunk, Sink&& sink);

  /// At end of input: the final unterminated line, if any; leaves the framer as new.
  std::vector<Event> finish();

  std::int64_t maxLineBytes() const { return maxLineBytes_; }

 private:
  template <typename Sink>
  void append(std::string_view bytes, Sink& sink);
  template <typename Sink>
  void emitPending(Sink& sink);

  std::int64_t maxLineBytes_;
  std::string pending_;
  bool discarding_ = false;
};

}  // namespace adapter

#include "adapter_core/line_splitter_inl.h"
