// LinuxGraphics: bitmaps, contexts, the current-context stack and icon images drawn by scaling.
#include "mac_adapter/platform/linux/icons/linux_graphics.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#include "mac_adapter/platform/linux/drawing/svg_rasterizer.h"
#include "mac_adapter/platform/linux/icons/generic_icon.h"
#include "mac_adapter/platform/linux/icons/icon_file_reader.h"
#include "mac_adapter/platform/linux/icons/image_halving.h"
#include "mac_adapter/platform/linux/icons/image_resize.h"
#include "mac_adapter/platform/linux/icons/png_codec.h"

namespace adapter {
namespace {

/// The pixels of one bitmap. Shared by the bitmap, its contexts and the context stack, so
/// that nothing can draw into freed memory whatever order they are released in.
struct Canvas {
  int side = 0;
  /// Empty while nothing has been drawn (the bitmap is transparent until then) or while
  /// `whole` stands for the pixels.
  std::vector<std::uint8_t> pixels;
  /// The one icon drawn over the whole of a transparent bitmap, while nothing else has been
  /// drawn: its pixels are the bitmap's, and its PNG (kept with it in the cache) is too.
  std::shared_ptr<const DrawnIcon> whole;
  double widthPoints = 0;
  double heightPoints = 0;

  /// Makes sure the pixels exist; false when the memory cannot be had.
  bool allocate() {
    if (!pixels.empty()) return true;
    try {
      if (whole) {
        pixels = whole->image().pixels;
        whole.reset();
      } else {
        pixels.resize(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4);
      }
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
};

/// The current context's canvas and those of the saved states.
struct ContextStack {
  std::shared_ptr<Canvas> current;
  std::vector<std::shared_ptr<Canvas>> saved;
};

/// Every drawing thread's context stack. A thread's entry goes once it is back to no
/// context and nothing saved, so threads that come and go leave nothing behind.
class ThreadContexts {
 public:
  std::shared_ptr<Canvas> current() {
    std::lock_guard guard(mutex_);
    auto found = stacks_.find(std::this_thread::get_id());
    return found != stacks_.end() ? found->second.current : nullptr;
  }

  void save() {
    std::lock_guard guard(mutex_);
    ContextStack& stack = stacks_[std::this_thread::get_id()];
    stack.saved.push_back(stack.current);
  }

  void setCurrent(std::shared_ptr<Canvas> canvas) {
    std::lock_guard guard(mutex_);
    ContextStack& stack = stacks_[std::this_thread::get_id()];
    stack.current = std::move(canvas);
    forgetIfEmpty(std::this_thread::get_id());
  }

  void restore() {
    std::lock_guard guard(mutex_);
    auto found = stacks_.find(std::this_thread::get_id());
    if (found == stacks_.end() || found->second.saved.empty()) return;
    ContextStack& stack = found->second;
    stack.current = std::move(stack.saved.back());
    stack.saved.pop_back();
    forgetIfEmpty(found->first);
  }

 private:
  void forgetIfEmpty(std::thread::id thread) {
    auto found = stacks_.find(thread);
    if (found != stacks_.end() && !found->second.current && found->second.saved.empty()) {
      stacks_.erase(found);
    }
  }

  std::mutex mutex_;
  std::map<std::thread::id, ContextStack> stacks_;
};

class LinuxBitmap final : public IconBitmap {
 public:
  explicit LinuxBitmap(std::shared_ptr<Canvas> canvas) : canvas_(std::move(canvas)) {}

  void setSize(double width, double height) override {
    canvas_->widthPoints = width;
    canvas_->heightPoints = height;
  }

  std::optional<std::string> pngRepresentation() override {
    if (canvas_->whole) return canvas_->whole->png();
    if (!canvas_->allocate()) return std::nullopt;
    return PngCodec::encode(canvas_->pixels.data(), canvas_->side, canvas_->side);
  }

  const std::shared_ptr<Canvas>& canvas() const { return canvas_; }

 private:
  std::shared_ptr<Canvas> canvas_;
};

class LinuxGraphicsContext final : public GraphicsContext {
 public:
  explicit LinuxGraphicsContext(std::shared_ptr<Canvas> canvas) : canvas_(std::move(canvas)) {}

  // Scaled drawing always uses the high-quality filter: the scaler's simpler filters trip its
  // internal assertions at some size ratios, and nothing here asks for lower quality.
  void setImageInterpolationHigh() override {}

  const std::shared_ptr<Canvas>& canvas() const { return canvas_; }

 private:
  std::shared_ptr<Canvas> canvas_;
};

/// A rectangle of whole pixels, rows counted from the top.
struct PixelRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// Scaled drawing beyond this many pixels per side draws nothing, bounding the memory a
// strange rectangle can make the scaler take.
constexpr int maxDrawSide = PngCodec::maxSide;

/// The pixels covered by the rectangle (x, y, width, height) in points of `canvas`, whose
/// origin is at the bottom left as in the platform's unflipped drawing; nothing when it is
/// empty, not finite or too large.
std::optional<PixelRect> pixelRect(const Canvas& canvas, double x, double y, double width,
                                   double height) {
  const double scaleX = canvas.widthPoints > 0 ? canvas.side / canvas.widthPoints : 1.0;
  const double scaleY = canvas.heightPoints > 0 ? canvas.side / canvas.heightPoints : 1.0;
  const double left = x * scaleX;
  const double right = (x + width) * scaleX;
  const double top = canvas.side - (y + height) * scaleY;
  const double bottom = canvas.side - y * scaleY;
  constexpr double limit = 1 << 24;
  for (double edge : {left, right, top, bottom}) {
    if (!std::isfinite(edge) || std::fabs(edge) > limit) return std::nullopt;
  }
  PixelRect rect;
  rect.left = static_cast<int>(std::lround(left));
  rect.top = static_cast<int>(std::lround(top));
  rect.width = static_cast<int>(std::lround(right)) - rect.left;
  rect.height = static_cast<int>(std::lround(bottom)) - rect.top;
  if (rect.width <= 0 || rect.height <= 0 || rect.width > maxDrawSide ||
      rect.height > maxDrawSide) {
    return std::nullopt;
  }
  return rect;
}

/// `image` brought to `width` x `height`: halved in cheap steps while it is at least twice
/// as large, then scaled with the high-quality filter in sRGB, straight alpha handled as
/// coverage so that colour under transparent pixels never bleeds into visible ones. Fully
/// transparent pixels keep no colour. Nothing when scaling fails.
std::optional<RgbaImage> fitted(RgbaImage image, int width, int height) {
  image = ImageHalving::reduceToward(std::move(image), width, height);
  if (image.width != width || image.height != height) {
    RgbaImage result{width, height, {}};
    try {
      result.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    } catch (const std::bad_alloc&) {
      return std::nullopt;
    }
    // The default filters (Catmull-Rom up, Mitchell down), weighting colour by alpha.
    if (!resizeRGBA(image.pixels.data(), image.width, image.height, result.pixels.data(), width,
                    height)) {
      return std::nullopt;
    }
    image = std::move(result);
  }
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    if (image.pixels[i + 3] == 0) std::memset(&image.pixels[i], 0, 4);
  }
  return image;
}

/// `source` over `destination`, both straight-alpha 8-bit RGBA.
void sourceOver(const std::uint8_t* source, std::uint8_t* destination) {
  const std::uint32_t sa = source[3];
  const std::uint32_t da = destination[3];
  if (sa == 0) return;
  if (sa == 255 || da == 0) {
    std::memcpy(destination, source, 4);
    return;
  }
  // In units of 1/255²: the source's coverage plus what of the destination shows through.
  const std::uint32_t below = da * (255 - sa);
  const std::uint32_t total = sa * 255 + below;
  for (int c = 0; c < 3; ++c) {
    destination[c] = static_cast<std::uint8_t>(
        (source[c] * sa * 255 + destination[c] * below + total / 2) / total);
  }
  destination[3] = static_cast<std::uint8_t>((total + 127) / 255);
}

/// Composites `icon` (already `rect`'s size) onto `canvas` at `rect`, clipped to the canvas.
void composite(const std::shared_ptr<const DrawnIcon>& icon, const PixelRect& rect,
               Canvas& canvas) {
  if (canvas.pixels.empty() && !canvas.whole && rect.left == 0 && rect.top == 0 &&
      rect.width == canvas.side && rect.height == canvas.side) {
    // Over a bitmap still all transparent, source-over gives the source itself.
    canvas.whole = icon;
    return;
  }
  if (!canvas.allocate()) return;
  const RgbaImage& image = icon->image();
  const int fromX = std::max(rect.left, 0);
  const int toX = std::min(rect.left + rect.width, canvas.side);
  const int fromY = std::max(rect.top, 0);
  const int toY = std::min(rect.top + rect.height, canvas.side);
  for (int y = fromY; y < toY; ++y) {
    const std::uint8_t* source =
        &image.pixels[(static_cast<std::size_t>(y - rect.top) * image.width + (fromX - rect.left)) *
                      4];
    std::uint8_t* destination =
        &canvas.pixels[(static_cast<std::size_t>(y) * canvas.side + fromX) * 4];
    for (int x = fromX; x < toX; ++x, source += 4, destination += 4) {
      sourceOver(source, destination);
    }
  }
}

/// What the icon images of one LinuxGraphics share: the threads' contexts, the cache, the
/// budget each icon gets and where diagnostics go.
struct IconWorld {
  IconWorld(LinuxGraphics::Diagnostics report, IconCache::Limits limits, IconBudget budget)
      : diagnostics(std::move(report)), cache(limits), budget(budget) {}

  /// The icon of `file` (or the generic one) at `width` x `height`, from the cache when it
  /// holds this version of the file at this size; null when it cannot be had.
  std::shared_ptr<const DrawnIcon> image(const std::optional<std::string>& file, int width,
                                         int height) {
    const int pixels = std::max(width, height);
    const auto readAt = std::chrono::system_clock::now();
    std::unique_ptr<FileIconBytes> bytes;
    if (file) {
      bytes = FileIconBytes::open(*file);
      // A file that cannot be opened may appear later: its generic icon is not kept.
      if (!bytes) return fit(GenericIcon::render(pixels), width, height);
    }
    const IconCache::Key key{bytes ? std::optional(bytes->stamp()) : std::nullopt, width, height};
    if (auto kept = cache.find(key)) return kept;

    std::optional<RgbaImage> read;
    // A generic icon drawn for a passing cause is not kept: the next request tries the file.
    bool passing = false;
    if (bytes && SvgRasterizer::isSvgPath(*file)) {
      // Drawn at the size asked for.
      read = IconFileReader::readSvg(*bytes, *file, pixels, &passing);
    } else if (bytes) {
      IconBudget left = budget;
      read = IconFileReader::readImage(*bytes, pixels, left, &passing);
      if (!read && left.exceeded()) {
        diagnostics("the icon file " + *file +
                    " needs more decoding than one icon may take; drawing the generic icon");
      }
    }
    auto drawn = fit(read ? std::move(*read) : GenericIcon::render(pixels), width, height);
    // A file that changed while it was read is not kept under the stamp it had before.
    if (drawn && !passing && (!bytes || bytes->currentStamp() == bytes->stamp())) {
      cache.store(key, drawn, readAt);
    }
    return drawn;
  }

  static std::shared_ptr<const DrawnIcon> fit(RgbaImage image, int width, int height) {
    auto result = fitted(std::move(image), width, height);
    if (!result) return nullptr;
    return std::make_shared<const DrawnIcon>(std::move(*result));
  }

  ThreadContexts contexts;
  LinuxGraphics::Diagnostics diagnostics;
  IconCache cache;
  IconBudget budget;
};

/// The icon of one file (or the generic icon), read when it is drawn so that the entry can
/// be chosen by the size it is drawn at.
class FileIconImage final : public IconImage {
 public:
  FileIconImage(std::shared_ptr<IconWorld> world, std::optional<std::string> file)
      : world_(std::move(world)), file_(std::move(file)) {}

  void drawInRect(double x, double y, double width, double height) override {
    const std::shared_ptr<Canvas> target = world_->contexts.current();
    if (!target) return;
    Canvas& canvas = *target;
    const std::optional<PixelRect> rect = pixelRect(canvas, x, y, width, height);
    if (!rect || rect->left >= canvas.side || rect->top >= canvas.side ||
        rect->left + rect->width <= 0 || rect->top + rect->height <= 0) {
      return;
    }
    const auto icon = world_->image(file_, rect->width, rect->height);
    if (icon) composite(icon, *rect, canvas);
  }

 private:
  std::shared_ptr<IconWorld> world_;
  std::optional<std::string> file_;
};

}  // namespace

struct LinuxGraphics::State {
  std::shared_ptr<IconWorld> world;
};

LinuxGraphics::LinuxGraphics(Diagnostics diagnostics, IconCache::Limits cacheLimits,
                             IconBudget budget)
    : state_(std::make_unique<State>(
          State{std::make_shared<IconWorld>(std::move(diagnostics), cacheLimits, budget)})) {}

LinuxGraphics::~LinuxGraphics() = default;

std::unique_ptr<IconBitmap> LinuxGraphics::createBitmap(std::int64_t pixels) {
  if (pixels <= 0 || pixels > maxBitmapPixels) return nullptr;
  auto canvas = std::make_shared<Canvas>();
  canvas->side = static_cast<int>(pixels);
  canvas->widthPoints = canvas->heightPoints = static_cast<double>(pixels);
  return std::make_unique<LinuxBitmap>(std::move(canvas));
}

std::unique_ptr<GraphicsContext> LinuxGraphics::createGraphicsContext(IconBitmap& bitmap) {
  auto* ours = dynamic_cast<LinuxBitmap*>(&bitmap);
  if (ours == nullptr) return nullptr;
  return std::make_unique<LinuxGraphicsContext>(ours->canvas());
}

void LinuxGraphics::saveGraphicsState() { state_->world->contexts.save(); }

void LinuxGraphics::setCurrentContext(GraphicsContext& context) {
  auto* ours = dynamic_cast<LinuxGraphicsContext*>(&context);
  // A context from elsewhere has nothing here to draw into.
  state_->world->contexts.setCurrent(ours != nullptr ? ours->canvas() : nullptr);
}

void LinuxGraphics::restoreGraphicsState() { state_->world->contexts.restore(); }

std::unique_ptr<IconImage> LinuxGraphics::iconFromFile(const std::optional<std::string>& iconFile) {
  return std::make_unique<FileIconImage>(state_->world, iconFile);
}

}  // namespace adapter
