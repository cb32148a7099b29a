// SvgRasterizer: librsvg and cairo through dlopen, a cairo surface converted to straight RGBA.
#include "mac_adapter/platform/linux/drawing/svg_rasterizer.h"

#include <librsvg/rsvg.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "mac_adapter/diagnostic.h"
#include "mac_adapter/platform/linux/shared_library.h"

namespace adapter::SvgRasterizer {
namespace {

constexpr const char* librarySoname = "librsvg-2.so.2";

/// The functions called, typed by their declarations; cairo and GObject are found through
/// librsvg's own dependencies, so only one library is opened by name.
struct Library {
  decltype(&rsvg_handle_new_from_data) newFromData = nullptr;
  decltype(&rsvg_handle_render_document) renderDocument = nullptr;
  decltype(&g_object_unref) objectUnref = nullptr;
  decltype(&g_error_free) errorFree = nullptr;
  decltype(&cairo_image_surface_create) imageSurfaceCreate = nullptr;
  decltype(&cairo_surface_status) surfaceStatus = nullptr;
  decltype(&cairo_surface_flush) surfaceFlush = nullptr;
  decltype(&cairo_surface_destroy) surfaceDestroy = nullptr;
  decltype(&cairo_image_surface_get_data) imageSurfaceData = nullptr;
  decltype(&cairo_image_surface_get_stride) imageSurfaceStride = nullptr;
  decltype(&cairo_create) create = nullptr;
  decltype(&cairo_destroy) destroy = nullptr;
};

/// The library `soname` opened and bound; the reason it is not, otherwise.
std::unique_ptr<Library> open(const char* soname, std::string& reason) {
  const auto handle = SharedLibrary::open(soname, reason);
  if (!handle) return nullptr;
  auto library = std::make_unique<Library>();
  Library& l = *library;
  const bool bound =
      handle->bind("rsvg_handle_new_from_data", l.newFromData) &&
      handle->bind("rsvg_handle_render_document", l.renderDocument) &&
      handle->bind("g_object_unref", l.objectUnref) && handle->bind("g_error_free", l.errorFree) &&
      handle->bind("cairo_image_surface_create", l.imageSurfaceCreate) &&
      handle->bind("cairo_surface_status", l.surfaceStatus) &&
      handle->bind("cairo_surface_flush", l.surfaceFlush) &&
      handle->bind("cairo_surface_destroy", l.surfaceDestroy) &&
      handle->bind("cairo_image_surface_get_data", l.imageSurfaceData) &&
      handle->bind("cairo_image_surface_get_stride", l.imageSurfaceStride) &&
      handle->bind("cairo_create", l.create) && handle->bind("cairo_destroy", l.destroy);
  if (!bound) {
    reason = std::string(soname) + " lacks a function SVG drawing needs";
    return nullptr;
  }
  return library;
}

/// librsvg, opened on the first call; null (after one diagnostic) when it cannot be.
const Library* sharedLibrary() {
  static const Library* const library = [] {
    std::string reason;
    std::unique_ptr<Library> opened = open(librarySoname, reason);
    if (!opened) logDiagnostic("SVG icons are drawn as the generic icon: " + reason);
    return opened.release();
  }();
  return library;
}

/// The straight-alpha RGBA of a cairo ARGB32 surface: native-endian 32-bit pixels with
/// premultiplied alpha in the top byte.
RgbaImage straightRgba(const std::uint8_t* data, int stride, int side) {
  RgbaImage image{side, side, std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side * 4)};
  std::uint8_t* out = image.pixels.data();
  for (int y = 0; y < side; ++y) {
    const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < side; ++x, out += 4) {
      std::uint32_t pixel;
      std::memcpy(&pixel, row + x * 4, 4);
      const std::uint32_t alpha = pixel >> 24;
      if (alpha == 0) continue;  // Transparent pixels keep no colour.
      for (int c = 0; c < 3; ++c) {
        const std::uint32_t premultiplied = (pixel >> (16 - 8 * c)) & 0xff;
        out[c] = static_cast<std::uint8_t>(
            std::min<std::uint32_t>(255, (premultiplied * 255 + alpha / 2) / alpha));
      }
      out[3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return image;
}

std::optional<RgbaImage> draw(const Library& l, std::span<const std::uint8_t> svg, int pixels) {
  GError* error = nullptr;
  RsvgHandle* handle = l.newFromData(svg.data(), svg.size(), &error);
  if (error != nullptr) l.errorFree(error);
  if (handle == nullptr) return std::nullopt;
  std::optional<RgbaImage> image;
  cairo_surface_t* surface = l.imageSurfaceCreate(CAIRO_FORMAT_ARGB32, pixels, pixels);
  if (l.surfaceStatus(surface) == CAIRO_STATUS_SUCCESS) {
    cairo_t* context = l.create(surface);
    // The document is fitted into the viewport keeping its aspect ratio, centred.
    const RsvgRectangle viewport{0, 0, static_cast<double>(pixels), static_cast<double>(pixels)};
    error = nullptr;
    const bool drawn = l.renderDocument(handle, context, &viewport, &error) != FALSE;
    if (error != nullptr) l.errorFree(error);
    l.destroy(context);
    l.surfaceFlush(surface);
    const std::uint8_t* data = l.imageSurfaceData(surface);
    if (drawn && data != nullptr) {
      image = straightRgba(data, l.imageSurfaceStride(surface), pixels);
    }
  }
  l.surfaceDestroy(surface);
  l.objectUnref(handle);
  return image;
}

bool contains(std::span<const std::uint8_t> bytes, std::string_view text) {
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return all.find(text) != std::string_view::npos;
}

std::string lowered(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

/// Whether the XML declaration at the start of `bytes` names an encoding in which an entity
/// declaration need not be spelt in ASCII.
bool namesAnotherEncoding(std::span<const std::uint8_t> bytes) {
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!all.starts_with("<?xml")) return false;
  const std::string declaration = lowered(all.substr(0, all.find("?>")));
  const std::size_t key = declaration.find("encoding");
  if (key == std::string::npos) return false;
  const std::size_t quote = declaration.find_first_of("\"'", key);
  if (quote == std::string::npos) return true;
  const std::size_t end = declaration.find(declaration[quote], quote + 1);
  const std::string name = declaration.substr(quote + 1, end - quote - 1);
  for (const char* plain : {"utf-8", "utf8", "us-ascii", "ascii", "iso-8859-1", "latin1"}) {
    if (name == plain) return false;
  }
  return true;
}

/// Whether `bytes` begin, after an optional UTF-8 byte-order mark and white space, with an
/// ASCII "<": a document in UTF-16 or EBCDIC does not, and may spell its declarations in a
/// way no ASCII search sees.
bool startsInAscii(std::span<const std::uint8_t> bytes) {
  std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (all.starts_with("\xef\xbb\xbf")) all.remove_prefix(3);
  const std::size_t first = all.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && all[first] == '<';
}

}  // namespace

bool isSvgPath(std::string_view path) {
  if (path.size() < 4) return false;
  std::string extension(path.substr(path.size() - 4));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".svg";
}

bool mayDeclareEntities(std::span<const std::uint8_t> svg) {
  const bool gzip = svg.size() >= 2 && svg[0] == 0x1f && svg[1] == 0x8b;
  return gzip || !startsInAscii(svg) || contains(svg, "<!ENTITY") ||
         contains(svg, std::string_view("\0", 1)) || namesAnotherEncoding(svg);
}

std::optional<RgbaImage> draw(std::span<const std::uint8_t> svg, int pixels) {
  if (pixels <= 0 || pixels > PngCodec::maxSide || svg.size() > maxSvgBytes) return std::nullopt;
  const Library* library = sharedLibrary();
  if (library == nullptr) return std::nullopt;
  return draw(*library, svg, pixels);
}

bool libraryServes(const char* soname) {
  std::string reason;
  return open(soname, reason) != nullptr;
}

}  // namespace adapter::SvgRasterizer
