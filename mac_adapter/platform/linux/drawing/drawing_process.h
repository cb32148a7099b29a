// DrawingProcess: images the adapter did not write decoded by warm worker processes, each
// drawing under a processor limit and a deadline, so that a hostile file costs only its own
// request.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <span>
#include <vector>

#include "mac_adapter/platform/linux/icons/icon_budget.h"
#include "mac_adapter/platform/linux/icons/png_codec.h"

namespace adapter::DrawingProcess {

/// How many workers may draw at once; the host draws as many icons at once (its icon lanes),
/// so one drawing held to its deadline never keeps another from a worker.
inline constexpr int maxWorkers = 2;
/// The drawings after which a worker is replaced, whatever it kept.
inline constexpr int drawingsPerWorker = 64;
/// The processor time one drawing may take (the kernel counts whole seconds): far more than
/// any icon a theme ships needs, far less than a hostile file would take.
inline constexpr long processorSeconds = 1;
/// The time one drawing may take in all, waiting for a worker included; the worker is
/// killed past it. Elapsed time, so a busy machine makes this cause a passing one.
inline constexpr std::chrono::milliseconds deadline{5000};

/// What a drawing came to.
struct Outcome {
  std::optional<RgbaImage> image;
  /// True when nothing was drawn for a passing cause (no worker could be started or free in
  /// time, or the deadline passed), so that asking again may draw it.
  bool passing = false;
  /// True when the decoder refused an image for want of budget.
  bool budgetExceeded = false;
};

/// The SVG document `svg` drawn into a transparent `pixels` x `pixels` image by a worker
/// (SvgRasterizer::draw there), which may take `processor` seconds of processor time and
/// `elapsed` in all. Nothing when `pixels` is not from 1 to PngCodec::maxSide or the document
/// is over SvgRasterizer::maxSvgBytes.
Outcome drawSvg(std::span<const std::uint8_t> svg, int pixels,
                std::chrono::milliseconds elapsed = deadline, long processor = processorSeconds);

/// The first image of the file in `bytes` (a format PixbufDecoder::formatOf() names) decoded
/// by a worker within what is left of `budget`, which is then charged as the decoding in this
/// process would have charged it.
Outcome decodeImage(std::span<const std::uint8_t> bytes, IconBudget& budget,
                    std::chrono::milliseconds elapsed = deadline);

/// The process ids of the workers alive now, busy or not, in increasing order.
std::vector<pid_t> workers();

}  // namespace adapter::DrawingProcess
