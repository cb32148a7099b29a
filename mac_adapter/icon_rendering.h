// renderIconPNG: the one recipe by which an icon image becomes a square PNG.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mac_adapter/workspace.h"

namespace adapter {

/// Draws the image that `makeIcon` gives into a new `size` x `size` bitmap of `canvas`, in
/// this order: bitmap, context, size in points, high-quality interpolation, save the
/// graphics state, make the context current, make the icon, draw it over the whole bitmap,
/// restore the state, encode. Returns the PNG file bytes. Throws AdapterFailure
/// (command_failed) when the bitmap or its context cannot be made or the PNG cannot be
/// encoded; the graphics state is restored on every path. Runs on a thread where the canvas
/// may draw: the main thread unless the workspace draws icons on any thread.
std::string renderIconPNG(IconCanvas& canvas,
                          const std::function<std::unique_ptr<IconImage>()>& makeIcon,
                          std::int64_t size);

}  // namespace adapter
