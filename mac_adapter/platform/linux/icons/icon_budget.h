// IconBudget: the decoding work one icon may cost, counted in pixels decoded and bytes read.
#pragma once

#include <cstdint>

namespace adapter {

/// What is left of the work one icon may cost. Each attempt to decode an image takes its
/// declared pixels and the bytes it reads before it starts; an attempt that does not fit is
/// not made. Work is counted, not timed, so a file gets the same answer on a busy machine as
/// on an idle one.
class IconBudget {
 public:
  /// Two images of 2048 x 2048, or eight of the largest .icns entry (1024 x 1024): twice what
  /// the largest icon asked for (1024 pixels) could use at its sharpest. Decoding and halving
  /// that much takes about 0.2 s of one core of a small machine; a 4096 x 4096 image alone
  /// would take twice as long, for nothing the parent can see.
  static constexpr std::uint64_t defaultPixels = std::uint64_t{8} << 20;
  /// One of the largest entries read (IconFileReader::maxEntryBytes): a sparse file of huge
  /// entries declaring tiny images is bounded too.
  static constexpr std::uint64_t defaultBytes = std::uint64_t{64} << 20;

  IconBudget() = default;
  IconBudget(std::uint64_t pixels, std::uint64_t bytes) : pixels_(pixels), bytes_(bytes) {}

  /// Takes `pixels` and `bytes` from what is left; false, taking nothing, when either does
  /// not fit.
  bool take(std::uint64_t pixels, std::uint64_t bytes) {
    if (pixels > pixels_ || bytes > bytes_) {
      exceeded_ = true;
      return false;
    }
    pixels_ -= pixels;
    bytes_ -= bytes;
    return true;
  }

  /// Whether `pixels` would fit what is left, taking nothing; an attempt that would not is
  /// counted as refused.
  bool admits(std::uint64_t pixels) {
    if (pixels <= pixels_) return true;
    exceeded_ = true;
    return false;
  }

  /// The pixels left.
  std::uint64_t pixelsLeft() const { return pixels_; }
  /// The bytes left.
  std::uint64_t bytesLeft() const { return bytes_; }

  /// Whether some attempt was refused for want of budget.
  bool exceeded() const { return exceeded_; }

 private:
  std::uint64_t pixels_ = defaultPixels;
  std::uint64_t bytes_ = defaultBytes;
  bool exceeded_ = false;
};

}  // namespace adapter
