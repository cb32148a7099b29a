// Icon drawing on macOS: NSBitmapImageRep bitmaps, NSGraphicsContext and workspace icon images.
#include "mac_adapter/platform/macos/icon_graphics.h"

#import <AppKit/AppKit.h>

#include <cstddef>
#include <cstring>

#include "mac_adapter/platform/macos/foundation_text.h"

namespace adapter {

namespace {

class MacIconBitmap final : public IconBitmap {
 public:
  explicit MacIconBitmap(NSBitmapImageRep* bitmap) : bitmap_(bitmap) {}

  void setSize(double width, double height) override {
    [bitmap_ setSize:NSMakeSize(width, height)];
  }

  std::optional<std::string> pngRepresentation() override {
    @autoreleasepool {
      NSData* png = [bitmap_ representationUsingType:NSBitmapImageFileTypePNG properties:@{}];
      if (png == nil) return std::nullopt;
      return std::string(static_cast<const char*>(png.bytes), png.length);
    }
  }

  NSBitmapImageRep* bitmap() const { return bitmap_; }

 private:
  NSBitmapImageRep* bitmap_;
};

class MacGraphicsContext final : public GraphicsContext {
 public:
  explicit MacGraphicsContext(NSGraphicsContext* context) : context_(context) {}

  void setImageInterpolationHigh() override {
    [context_ setImageInterpolation:NSImageInterpolationHigh];
  }

  NSGraphicsContext* context() const { return context_; }

 private:
  NSGraphicsContext* context_;
};

class MacIconImage final : public IconImage {
 public:
  explicit MacIconImage(NSImage* image) : image_(image) {}

  void drawInRect(double x, double y, double width, double height) override {
    // An empty source rectangle draws the whole image.
    [image_ drawInRect:NSMakeRect(x, y, width, height)
              fromRect:NSZeroRect
             operation:NSCompositingOperationSourceOver
              fraction:1.0];
  }

 private:
  NSImage* image_;
};

}  // namespace

std::unique_ptr<IconBitmap> MacGraphics::createBitmap(std::int64_t pixels) {
  NSBitmapImageRep* bitmap =
      [[NSBitmapImageRep alloc] initWithBitmapDataPlanes:nullptr
                                              pixelsWide:pixels
                                              pixelsHigh:pixels
                                           bitsPerSample:8
                                         samplesPerPixel:4
                                                hasAlpha:YES
                                                isPlanar:NO
                                          colorSpaceName:NSDeviceRGBColorSpace
                                             bytesPerRow:0
                                            bitsPerPixel:0];
  if (bitmap == nil || bitmap.bitmapData == nullptr) return nullptr;
  // AppKit allocates the pixels when no planes are given, and promises nothing of their
  // contents: every pixel starts transparent, so what the icon leaves undrawn is clear.
  std::memset(bitmap.bitmapData, 0, static_cast<std::size_t>(bitmap.bytesPerPlane));
  return std::make_unique<MacIconBitmap>(bitmap);
}

std::unique_ptr<GraphicsContext> MacGraphics::createGraphicsContext(IconBitmap& bitmap) {
  auto* ours = dynamic_cast<MacIconBitmap*>(&bitmap);
  if (ours == nullptr) return nullptr;
  NSGraphicsContext* context = [NSGraphicsContext graphicsContextWithBitmapImageRep:ours->bitmap()];
  if (context == nil) return nullptr;
  return std::make_unique<MacGraphicsContext>(context);
}

void MacGraphics::saveGraphicsState() { [NSGraphicsContext saveGraphicsState]; }

void MacGraphics::setCurrentContext(GraphicsContext& context) {
  if (auto* ours = dynamic_cast<MacGraphicsContext*>(&context)) {
    [NSGraphicsContext setCurrentContext:ours->context()];
  }
}

void MacGraphics::restoreGraphicsState() { [NSGraphicsContext restoreGraphicsState]; }

std::unique_ptr<IconImage> MacGraphics::iconForFile(const std::string& path) {
  NSString* file = foundationString(path);
  // Every path the host passes came from AppKit as UTF-8; an impossible one gets the
  // generic icon that AppKit gives for a missing file.
  if (file == nil) file = @"";
  return std::make_unique<MacIconImage>([[NSWorkspace sharedWorkspace] iconForFile:file]);
}

}  // namespace adapter
