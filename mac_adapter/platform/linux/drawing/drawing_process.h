// SvgDrawingProcess: an SVG drawn in a child process, so that whatever the drawing keeps is
// returned when the child ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "mac_adapter/platform/linux/icons/png_codec.h"
#include "mac_adapter/platform/linux/sanitizer_build.h"

namespace adapter::SvgDrawingProcess {

/// What a drawing in a child process came to.
struct Outcome {
  std::optional<RgbaImage> image;
  /// True when nothing was drawn for a passing cause (the child could not be started or ran
  /// past the elapsed cap), so that asking again may draw it.
  bool passing = false;
};

/// The address space the drawing child may map: a blurred drawing of PngCodec::maxSide pixels
/// needs from 640 to 768 MiB of it, a 1024-pixel one less than 256 MiB.
inline constexpr std::uint64_t childAddressSpaceBytes = std::uint64_t{1} << 30;

// Sanitizers reserve terabytes of shadow memory: an address-space limit would break them.
/// Whether the child's address space is limited: not in sanitizer builds.
inline constexpr bool childAddressSpaceLimited = !shadowMemoryBuild;

/// Limits the calling process as the drawing child is limited: no core file, at most
/// `processorSeconds` of processor time (the kernel ends it then) and, where
/// childAddressSpaceLimited, at most childAddressSpaceBytes of address space. The child calls it
/// first thing.
void limitDrawingChild(long processorSeconds);

/// `svg` drawn into a transparent `pixels` x `pixels` image by a child process: this program
/// again, started in its drawing role (see the entry below). The child may take `budget` of
/// processor time (rounded up to whole seconds, the kernel's limit) and `elapsed` of time in
/// all; it is killed past either. `pixels` must be from 1 to PngCodec::maxSide.
Outcome draw(std::span<const std::uint8_t> svg, int pixels, std::chrono::milliseconds budget,
             std::chrono::milliseconds elapsed);

}  // namespace adapter::SvgDrawingProcess
