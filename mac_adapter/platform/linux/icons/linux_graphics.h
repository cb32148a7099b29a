// Icon drawing on Linux: RGBA bitmaps, drawing contexts, the current-context stack and icon images
// read from files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mac_adapter/diagnostic.h"
#include "mac_adapter/platform/linux/icons/icon_budget.h"
#include "mac_adapter/platform/linux/icons/icon_cache.h"
#include "mac_adapter/workspace.h"

namespace adapter {

/// The drawing half of the Linux workspace. May be used from several threads at once: each
/// thread has its own current context and saved states, as drawing threads do on the
/// platform, and one bitmap is drawn into by one thread at a time.
class LinuxGraphics : public IconCanvas {
 public:
  using Diagnostics = std::function<void(std::string_view)>;

  /// `diagnostics` hears of icon files passed over for costing more than `budget`; icons
  /// drawn are kept in a cache bounded by `cacheLimits`.
  explicit LinuxGraphics(Diagnostics diagnostics = logDiagnostic,
                         IconCache::Limits cacheLimits = {}, IconBudget budget = {});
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
  /// when there is no file, it cannot be read, or reading it would cost more than the budget
  /// (said in one diagnostic line). It draws into the calling thread's current context,
  /// choosing the .icns entry that fits the drawn size best. What it draws is kept in the
  /// cache under the file's stamp and the drawn size, and taken from there while the file is
  /// unchanged; a generic icon drawn because an image was not drawn for a passing cause (no
  /// drawing process free or answering in time) is not kept, so the next request draws the file.
  std::unique_ptr<IconImage> iconFromFile(const std::optional<std::string>& iconFile);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace adapter
