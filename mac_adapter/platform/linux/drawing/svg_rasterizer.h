// SvgRasterizer: SVG icons drawn at an exact size with librsvg, opened when first needed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "mac_adapter/platform/linux/icons/png_codec.h"

namespace adapter::SvgRasterizer {

/// The largest SVG file drawn; a larger one is refused with a diagnostic.
inline constexpr std::size_t maxSvgBytes = 4 * 1024 * 1024;
/// The processor time one drawing may take before its answer is given up. Processor time,
/// not elapsed time, so that a busy machine does not make good icons fail; elapsed time is
/// still capped at renderWallFactor times the budget. librsvg cannot be interrupted, so a
/// drawing past its budget runs on to its end on its own thread, unseen.
inline constexpr std::chrono::milliseconds renderBudget{500};
inline constexpr int renderWallFactor = 10;
/// How many drawings may run on past their budget; while that many do, SVGs are refused,
/// so hostile files cannot pile up threads and memory.
inline constexpr int maxRendersPastBudget = 1;
/// How many documents may be drawn in child processes at once; more are refused meanwhile.
inline constexpr int maxDrawingProcesses = 2;

/// Whether `path` names an SVG file by its extension (".svg" in any case).
bool isSvgPath(std::string_view path);

/// The document in `svg` drawn into a transparent `pixels` x `pixels` image, fitted inside it
/// with its aspect ratio kept and centred, as straight-alpha RGBA. Nothing when `pixels` is
/// not from 1 to PngCodec::maxSide, the data is over maxSvgBytes or no SVG, librsvg cannot
/// be loaded (one diagnostic for the process), or the drawing takes more than `budget` of
/// processor time or renderWallFactor times that of elapsed time (one diagnostic each). The first
/// call loads librsvg (and with it cairo and GObject); nothing is loaded before.
///
/// librsvg keeps part of every entity declaration it parses for the life of the process, so
/// a document that may declare entities (it holds "<!ENTITY", a NUL byte, a gzip header or an
/// XML declaration naming an encoding other than UTF-8, ASCII or Latin-1) is drawn by
/// SvgDrawingProcess, whose memory is returned when it ends. `passing`, when given, is set to
/// whether nothing was drawn for a passing cause: an earlier drawing still running on, too
/// many drawing processes, the elapsed cap; asking again later may then draw the document.
std::optional<RgbaImage> render(std::span<const std::uint8_t> svg, int pixels,
                                std::chrono::milliseconds budget = renderBudget,
                                bool* passing = nullptr);

/// render() on the regular file at `path`, read only when it is no larger than maxSvgBytes;
/// nothing when it cannot be read.
std::optional<RgbaImage> renderFile(const std::string& path, int pixels, bool* passing = nullptr);

/// Whether render() draws `svg` in a child process.
bool drawsInOwnProcess(std::span<const std::uint8_t> svg);

/// `svg` drawn on the calling thread with no budget: for the drawing process, which the
/// kernel's limits bound instead.
std::optional<RgbaImage> drawOnThisThread(std::span<const std::uint8_t> svg, int pixels);

/// How many drawings are running on past their budget now.
int rendersPastBudget();

/// Whether the shared library `soname` can be opened and has every function the rasterizer
/// calls. Loads and keeps it; for checking the loading path with other libraries.
bool libraryServes(const char* soname);

}  // namespace adapter::SvgRasterizer
