// Fuzz target: the icon theme index reader on any text, and each directory's size for a request.
//
// The first byte picks the requested size (1 to 1024 pixels); the rest is the index.theme.
// Whatever the text, every directory kept must be a relative path inside the theme, with
// sizes in range, and give a pixel size within its own range for the request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mac_adapter/platform/linux/icons/theme_directory_match.h"
#include "mac_adapter/platform/linux/icons/theme_index.h"

namespace {

bool inside(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (part == "..") return false;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace adapter;
  if (size < 1) return 0;
  const int pixels = 1 + data[0] * 1023 / 255;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto index = ThemeIndexReader::parse(text);
  if (!index) return 0;
  for (const std::string& parent : index->inherits) {
    if (!ThemeIndexReader::isPlainName(parent)) std::abort();
  }
  if (index->directories.size() > ThemeIndexReader::maxDirectories) std::abort();
  for (const ThemeDirectory& dir : index->directories) {
    const int max = ThemeIndexReader::maxIconSize;
    const bool sane = inside(dir.path) && dir.size > 0 && dir.size <= max && dir.scale > 0 &&
                      dir.minSize > 0 && dir.minSize <= dir.maxSize && dir.maxSize <= max &&
                      dir.threshold >= 0;
    if (!sane) std::abort();
    const int difference = ThemeDirectoryMatch::difference(dir, pixels, 1);
    const bool inRange = dir.type == IconSizeType::scalable && pixels >= dir.minSize * dir.scale &&
                         pixels <= dir.maxSize * dir.scale;
    if (difference < 0 || (inRange && difference != 0)) std::abort();
    if (!ThemeDirectoryMatch::atLeastAsGood(dir, difference, dir, difference, pixels, 1)) {
      std::abort();
    }
  }
  return 0;
}
