// renderIconPNG: bitmap, context, drawing and encoding in the order the platform expects.
#include "mac_adapter/icon_rendering.h"

#include "adapter_core/adapter_protocol.h"

namespace adapter {

std::string renderIconPNG(IconCanvas& canvas,
                          const std::function<std::unique_ptr<IconImage>()>& makeIcon,
                          std::int64_t size) {
  std::unique_ptr<IconBitmap> bitmap = canvas.createBitmap(size);
  if (!bitmap) {
    throw AdapterFailure(FailureCode::commandFailed, "The icon bitmap could not be created.");
  }
  // The size in points before the context exists: a context takes the bitmap's geometry
  // when it is made.
  const auto points = static_cast<double>(size);
  bitmap->setSize(points, points);
  std::unique_ptr<GraphicsContext> context = canvas.createGraphicsContext(*bitmap);
  if (!context) {
    throw AdapterFailure(FailureCode::commandFailed, "The icon bitmap could not be created.");
  }
  context->setImageInterpolationHigh();
  canvas.saveGraphicsState();
  canvas.setCurrentContext(*context);
  try {
    makeIcon()->drawInRect(0, 0, points, points);
  } catch (...) {
    canvas.restoreGraphicsState();
    throw;
  }
  canvas.restoreGraphicsState();
  std::optional<std::string> png = bitmap->pngRepresentation();
  if (!png) {
    throw AdapterFailure(FailureCode::commandFailed, "The icon could not be encoded as PNG.");
  }
  return std::move(*png);
}

}  // namespace adapter
