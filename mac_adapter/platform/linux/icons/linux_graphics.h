// Icon drawing on Linux: RGBA bitmaps, drawing contexts, the current-context stack and icon images
// read from files.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mac_adapter/workspace.h"

namespace adapter {

/// The drawing half of the Linux workspace. Used from the main thread only.
class LinuxGraphics : public IconCanvas {
 public:
  LinuxGraphics();
  ~LinuxGraphics() override;

  /// The largest bitmap side createBitmap() accepts (64 MiB of pixels).
  static constexpr std::int64_t maxBitmapPixels = 4096;

  /// A transparent `pixels` x `pixels` 8-bit RGBA bitmap; null when `pixels` is not
  /// positive or is over maxBitmapPixels. Its memory is taken when it is first drawn into
  /// or encoded; when it cannot be had, drawing does nothing and encoding gives nothing.
  std::unique_ptr<IconBitmap> createBitmap(std::int64_t pixels) override;
  /// A context drawing into `bitmap` (which must come from createBitmap); null otherwise.
  std::unique_ptr<GraphicsContext> createGraphicsContext(IconBitmap& bitmap) override;
  void saveGraphicsState() override;
  void setCurrentContext(GraphicsContext& context) override;
  void restoreGraphicsState() override;

  /// The icon image read from `iconFile` (.icns or .png), or the generic application icon
  /// when there is no file or it cannot be read. It draws into the current context; the file
  /// is read at each draw, choosing the .icns entry that fits the drawn size best.
  std::unique_ptr<IconImage> iconFromFile(const std::optional<std::string>& iconFile);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace adapter
