// Icon drawing on macOS: NSBitmapImageRep bitmaps, NSGraphicsContext and workspace icon images.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mac_adapter/workspace.h"

namespace adapter {

/// The drawing half of the macOS workspace: AppKit's bitmaps, contexts and icons, used on
/// the main thread only.
class MacGraphics {
 public:
  /// A `pixels` x `pixels` bitmap: 8 bits per sample, 4 samples with alpha, one interleaved
  /// plane in device RGB, its buffer allocated and laid out by AppKit and cleared to
  /// transparent; null when AppKit gives none.
  std::unique_ptr<IconBitmap> createBitmap(std::int64_t pixels);
  /// A context drawing into `bitmap` (which must come from createBitmap); null otherwise.
  std::unique_ptr<GraphicsContext> createGraphicsContext(IconBitmap& bitmap);
  void saveGraphicsState();
  /// Makes `context` (which must come from createGraphicsContext) the current one.
  void setCurrentContext(GraphicsContext& context);
  void restoreGraphicsState();
  /// The workspace's icon of the file or bundle at `path`.
  std::unique_ptr<IconImage> iconForFile(const std::string& path);
};

}  // namespace adapter
