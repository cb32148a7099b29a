// DrawingProtocol: the messages between the adapter and its drawing workers, and reading and
// writing them on a stream socket under a deadline.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace adapter::DrawingProtocol {

/// What a request asks the worker to do with its file.
enum class Kind : std::uint32_t {
  /// Draw the SVG document at `pixels` per side.
  svg = 1,
  /// Decode the first image of a file in a format gdk-pixbuf reads, within the budget given.
  pixbuf = 2,
};

/// The largest file a request carries (the larger of the SVG and gdk-pixbuf limits).
inline constexpr std::size_t maxFileBytes = 4 * 1024 * 1024;

/// A request's fixed part, followed by `length` bytes of the file. Native byte order: both
/// ends are this program.
struct Request {
  Kind kind = Kind::svg;
  std::uint32_t pixels = 0;
  std::uint32_t length = 0;
  /// The processor seconds this drawing may take.
  std::uint32_t processorSeconds = 1;
  std::uint64_t budgetPixels = 0;
  std::uint64_t budgetBytes = 0;
};

/// Reply flags.
inline constexpr std::uint32_t budgetExceeded = 1;
/// The worker ends after this reply: the drawing may have left something behind for the
/// life of its process (entity declarations) or its resident memory passed its bound.
inline constexpr std::uint32_t retiring = 2;

/// A reply's fixed part, followed by width x height x 4 bytes of straight-alpha RGBA when
/// `drawn`.
struct Reply {
  std::uint32_t drawn = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t flags = 0;
};

using Deadline = std::chrono::steady_clock::time_point;

/// Writes all of `bytes` to the socket `fd` before `deadline` (never raising SIGPIPE); false
/// when the peer is gone, fails or the deadline passes first (then `late` is set).
bool sendAll(int fd, std::span<const std::uint8_t> bytes, Deadline deadline, bool& late);

/// Reads exactly `out.size()` bytes from `fd` before `deadline`; false when the input ends,
/// fails or the deadline passes first (then `late` is set).
bool receiveAll(int fd, std::span<std::uint8_t> out, Deadline deadline, bool& late);

/// `value`'s bytes, for sendAll and receiveAll.
template <typename T>
std::span<std::uint8_t> bytesOf(T& value) {
  return {reinterpret_cast<std::uint8_t*>(&value), sizeof value};
}
template <typename T>
std::span<const std::uint8_t> bytesOf(const T& value) {
  return {reinterpret_cast<const std::uint8_t*>(&value), sizeof value};
}

}  // namespace adapter::DrawingProtocol
