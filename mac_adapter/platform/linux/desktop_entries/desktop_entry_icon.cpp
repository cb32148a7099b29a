// The icon of a desktop entry: its Icon key as a file, or as a themed icon at the size drawn.
#include "mac_adapter/platform/linux/desktop_entries/desktop_entry_icon.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "mac_adapter/platform/linux/icons/icon_theme.h"

namespace adapter {
namespace {

// A theme offers several sizes; which file fits is known only once the size drawn is.
class ThemedIcon : public IconImage {
 public:
  ThemedIcon(LinuxGraphics& graphics, std::string name)
      : graphics_(graphics), name_(std::move(name)) {}

  void drawInRect(double x, double y, double width, double height) override {
    double side = std::ceil(std::max(width, height));
    if (!(side >= 1.0)) side = 1.0;
    const int pixels = static_cast<int>(
        std::clamp(side, 1.0, static_cast<double>(LinuxGraphics::maxBitmapPixels)));
    graphics_.iconFromFile(findThemedIcon(name_, pixels))->drawInRect(x, y, width, height);
  }

 private:
  LinuxGraphics& graphics_;
  std::string name_;
};

}  // namespace

std::unique_ptr<IconImage> desktopEntryIcon(LinuxGraphics& graphics, const DesktopEntry& entry) {
  if (!entry.icon || entry.icon->empty()) return graphics.iconFromFile(std::nullopt);
  if (entry.icon->front() == '/') return graphics.iconFromFile(*entry.icon);
  return std::make_unique<ThemedIcon>(graphics, *entry.icon);
}

}  // namespace adapter
