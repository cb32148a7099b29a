// PixbufDecoder: a gdk-pixbuf loader of a fixed type, stopped at its declared size when too big.
#include "mac_adapter/platform/linux/drawing/pixbuf_decoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "mac_adapter/diagnostic.h"
#include "mac_adapter/platform/linux/drawing/image_headers.h"
#include "mac_adapter/platform/linux/shared_library.h"

namespace adapter::PixbufDecoder {
namespace {

// Turns an untrusted image file into RGBA pixels through gdk-pixbuf, which is bound at run time.
// decode() names the format from the first bytes, checks the declared size against the side limit
// and the budget, and only then loads the library and feeds a loader. While the loader runs it
// calls back into sizePrepared(), which charges the budget or stops the load; the two share an
// Admission on decode()'s stack. Pixels are copied out by straightRgba() before the loader is
// released.
constexpr const char* librarySoname = "libgdk_pixbuf-2.0.so.0";

/// The functions called, typed by their declarations; GObject's are found through
/// gdk-pixbuf's own dependencies.
struct Library {
  decltype(&gdk_pixbuf_loader_new_with_type) loaderNewWithType = nullptr;
  decltype(&gdk_pixbuf_loader_write) loaderWrite = nullptr;
  decltype(&gdk_pixbuf_loader_close) loaderClose = nullptr;
  decltype(&gdk_pixbuf_loader_get_pixbuf) loaderGetPixbuf = nullptr;
  decltype(&gdk_pixbuf_loader_set_size) loaderSetSize = nullptr;
  decltype(&gdk_pixbuf_get_width) width = nullptr;
  decltype(&gdk_pixbuf_get_height) height = nullptr;
  decltype(&gdk_pixbuf_get_rowstride) rowstride = nullptr;
  decltype(&gdk_pixbuf_get_n_channels) channels = nullptr;
  decltype(&gdk_pixbuf_get_has_alpha) hasAlpha = nullptr;
  decltype(&gdk_pixbuf_get_bits_per_sample) bitsPerSample = nullptr;
  decltype(&gdk_pixbuf_read_pixels) readPixels = nullptr;
  // The function is bound itself because g_signal_connect is a macro over it and has no symbol to
  // look up.
  decltype(&g_signal_connect_data) signalConnect = nullptr;
  decltype(&g_object_unref) objectUnref = nullptr;
  decltype(&g_error_free) errorFree = nullptr;
};

// Returns a table with every pointer set, or null with `reason` filled for the diagnostic; a
// partly bound table is dropped, so callers need not test single functions.
std::unique_ptr<Library> open(std::string& reason) {
  const auto handle = SharedLibrary::open(librarySoname, reason);
  if (!handle) return nullptr;
  auto library = std::make_unique<Library>();
  Library& l = *library;
  const bool bound = handle->bind("gdk_pixbuf_loader_new_with_type", l.loaderNewWithType) &&
                     handle->bind("gdk_pixbuf_loader_write", l.loaderWrite) &&
                     handle->bind("gdk_pixbuf_loader_close", l.loaderClose) &&
                     handle->bind("gdk_pixbuf_loader_get_pixbuf", l.loaderGetPixbuf) &&
                     handle->bind("gdk_pixbuf_loader_set_size", l.loaderSetSize) &&
                     handle->bind("gdk_pixbuf_get_width", l.width) &&
                     handle->bind("gdk_pixbuf_get_height", l.height) &&
                     handle->bind("gdk_pixbuf_get_rowstride", l.rowstride) &&
                     handle->bind("gdk_pixbuf_get_n_channels", l.channels) &&
                     handle->bind("gdk_pixbuf_get_has_alpha", l.hasAlpha) &&
                     handle->bind("gdk_pixbuf_get_bits_per_sample", l.bitsPerSample) &&
                     handle->bind("gdk_pixbuf_read_pixels", l.readPixels) &&
                     handle->bind("g_signal_connect_data", l.signalConnect) &&
                     handle->bind("g_object_unref", l.objectUnref) &&
                     handle->bind("g_error_free", l.errorFree);
  if (!bound) {
    reason = std::string(librarySoname) + " lacks a function icon decoding needs";
    return nullptr;
  }
  return library;
}

// The static initialiser runs once, even with several threads calling, and a failure is kept like
// a success: later calls get null without another attempt or diagnostic.
const Library* sharedLibrary() {
  static const Library* const library = [] {
    std::string reason;
    std::unique_ptr<Library> opened = open(reason);
    if (!opened) logDiagnostic("XPM, JPEG, GIF, BMP, ICO and TIFF icons are not read: " + reason);
    // Ownership is given up on purpose of lifetime: the table stays valid until the process ends.
    return opened.release();
  }();
  return library;
}

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  // The length is compared first so that memcmp never reads past a short or empty file.
  return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

/// What the size-prepared handler decides, and with what.
struct Admission {
  const Library* library;
  IconBudget* budget;
  // The file's length, charged to the budget together with the pixels.
  std::uint64_t bytes;
  int width = 0;
  int height = 0;
  bool refused = false;
};

/// Called by the loader once it knows the declared size, before it allocates the pixels: a
/// size of zero makes it stop with an error.
void sizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto& admission = *static_cast<Admission*>(data);
  // Kept even for a refused size, since decode() compares the finished pixbuf with these values.
  admission.width = width;
  admission.height = height;
  // The order matters: the sides are known to be positive and bounded before they are multiplied
  // as unsigned 64-bit values, and the budget is charged only for sides that pass.
  const bool fits = width > 0 && height > 0 && width <= PngCodec::maxSide &&
                    height <= PngCodec::maxSide &&
                    admission.budget->take(static_cast<std::uint64_t>(width) * height,
                                           admission.bytes);
  if (!fits) {
    admission.refused = true;
    admission.library->loaderSetSize(loader, 0, 0);
  }
}

// Expects 8-bit samples with 4 channels when there is alpha and 3 when there is not; decode()
// checks this before calling.
RgbaImage straightRgba(const Library& l, const GdkPixbuf* pixbuf) {
  const int width = l.width(pixbuf);
  const int height = l.height(pixbuf);
  const int stride = l.rowstride(pixbuf);
  const int channels = l.channels(pixbuf);
  const bool alpha = l.hasAlpha(pixbuf) != FALSE;
  const guint8* data = l.readPixels(pixbuf);
  // The vector starts as zeros, which is what lets the loop skip a fully transparent pixel and
  // still leave 0, 0, 0, 0 for it.
  RgbaImage image{width, height,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  std::uint8_t* out = image.pixels.data();
  for (int y = 0; y < height; ++y) {
    // Rows are found by stride, not by width times channels, because they may end in padding: 3
    // RGB pixels fill 9 bytes of a 12-byte row.
    const guint8* in = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x, in += channels, out += 4) {
      const std::uint8_t a = alpha ? in[3] : 255;
      if (a == 0) continue;  // Transparent pixels keep no colour.
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out[3] = a;
    }
  }
  return image;
}

}  // namespace

// The names returned serve both ImageHeaders::declaredSize() and the gdk-pixbuf loader, so a
// changed spelling would skip the header check or fail to find a loader.
const char* formatOf(std::span<const std::uint8_t> start) {
  if (startsWith(start, "/* XPM */")) return "xpm";
  if (startsWith(start, "\xff\xd8\xff")) return "jpeg";
  if (startsWith(start, "GIF87a") || startsWith(start, "GIF89a")) return "gif";
  if (startsWith(start, "BM")) return "bmp";
  // The length is given because the literal starts with a zero byte: measured as a C string it
  // would be an empty prefix, which matches every file.
  if (startsWith(start, std::string_view("\0\0\1\0", 4))) return "ico";
  if (startsWith(start, std::string_view("II*\0", 4)) ||
      startsWith(start, std::string_view("MM\0*", 4))) {
    return "tiff";
  }
  return nullptr;
}

std::optional<RgbaImage> decode(std::span<const std::uint8_t> bytes, IconBudget& budget) {
  const char* format = formatOf(bytes);
  if (format == nullptr || bytes.size() > maxBytes) return std::nullopt;
  // Some loaders allocate what the header says before the size-prepared handler runs.
  const auto declared = ImageHeaders::declaredSize(format, bytes);
  if (!declared) {
    logDiagnostic(std::string("an icon in ") + format +
                  " has a header that cannot be read; the generic icon stands for it");
    return std::nullopt;
  }
  if (declared->width > static_cast<std::uint32_t>(PngCodec::maxSide) ||
      declared->height > static_cast<std::uint32_t>(PngCodec::maxSide)) {
    logDiagnostic(std::string("an icon in ") + format + " declares " +
                  std::to_string(declared->width) + " x " + std::to_string(declared->height) +
                  " pixels; the generic icon stands for it");
    return std::nullopt;
  }
  // JPEG and TIFF arrive here as 0 x 0, so their real size is first checked in sizePrepared().
  if (!budget.admits(std::uint64_t{declared->width} * declared->height)) return std::nullopt;
  const Library* library = sharedLibrary();
  if (library == nullptr) return std::nullopt;
  const Library& l = *library;
  GError* error = nullptr;
  // Naming the type keeps gdk-pixbuf from choosing a loader by its own look at the content, so the
  // format loaded is the one whose header was checked.
  GdkPixbufLoader* loader = l.loaderNewWithType(format, &error);
  if (error != nullptr) l.errorFree(error);
  if (loader == nullptr) return std::nullopt;
  Admission admission{library, &budget, bytes.size()};
  // Connected before the first write, since the signal can fire during it. The handler holds a
  // bare pointer to `admission`, which must therefore outlive the write and the close.
  l.signalConnect(loader, "size-prepared", G_CALLBACK(&sizePrepared), &admission, nullptr,
                  GConnectFlags{});
  // GLib expects an error pointer to be null when passed in, so it is reset after each possible
  // free.
  error = nullptr;
  bool loaded = l.loaderWrite(loader, bytes.data(), bytes.size(), &error) != FALSE;
  if (error != nullptr) l.errorFree(error);
  // Closing is needed in every case: it ends a refused or failed load, and formats that are
  // not read incrementally (XPM) are decoded only then.
  error = nullptr;
  // The close stands on the left of && so that it runs even when the write has failed.
  loaded = l.loaderClose(loader, &error) != FALSE && loaded;
  if (error != nullptr) l.errorFree(error);
  std::optional<RgbaImage> image;
  const GdkPixbuf* pixbuf = l.loaderGetPixbuf(loader);
  // If the handler never ran, admission is still 0 x 0 and no real pixbuf matches it, so pixels
  // that were not charged to the budget are dropped.
  if (loaded && !admission.refused && pixbuf != nullptr && l.bitsPerSample(pixbuf) == 8 &&
      l.width(pixbuf) == admission.width && l.height(pixbuf) == admission.height) {
    const int channels = l.channels(pixbuf);
    if (channels == (l.hasAlpha(pixbuf) != FALSE ? 4 : 3)) image = straightRgba(l, pixbuf);
  }
  // The pixbuf belongs to the loader and may go with it, so nothing may read `pixbuf` after this.
  l.objectUnref(loader);
  return image;
}

}  // namespace adapter::PixbufDecoder
