// ThemeIndex: what an icon theme's index.theme says: its parents and its icon directories by size.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace adapter {

/// How the icons of a theme directory may be sized.
enum class IconSizeType {
  /// Drawn at the directory's size only.
  fixed,
  /// Drawn at any size from its minimum to its maximum.
  scalable,
  /// Drawn at its size, or at sizes within its threshold of it.
  threshold,
};

/// One icon directory of a theme, with the sizes its icons are meant for. Sizes are in
/// logical pixels; `scale` times a size gives the pixels of its images.
struct ThemeDirectory {
  /// Relative to the theme's folder; never absolute and never with a ".." component.
  std::string path;
  int size = 0;
  int scale = 1;
  int minSize = 0;
  int maxSize = 0;
  int threshold = 2;
  IconSizeType type = IconSizeType::threshold;

  bool operator==(const ThemeDirectory&) const = default;
};

/// The parsed index.theme of one icon theme.
struct ThemeIndex {
  /// The themes this one falls back to, in order ("Inherits").
  std::vector<std::string> inherits;
  /// Its icon directories, in the order listed ("Directories", then "ScaledDirectories").
  std::vector<ThemeDirectory> directories;

  bool operator==(const ThemeIndex&) const = default;
};

namespace ThemeIndexReader {

/// The largest index.theme read; a larger one is refused.
inline constexpr std::size_t maxIndexBytes = 1024 * 1024;
/// The most directories kept from one index; later ones are ignored. Every look-up visits
/// each directory, so this bounds the work a hostile index can cause.
inline constexpr std::size_t maxDirectories = 10000;
/// Sizes beyond this are refused, bounding what a directory can ask to be drawn at.
inline constexpr int maxIconSize = 65536;

/// The index in `text`; nothing when it has no "[Icon Theme]" group or is over
/// maxIndexBytes. Directories without their own group, without a positive `Size`, with a
/// size or scale out of range, or with an absolute or ".." path are left out; a directory
/// listed twice is kept once; after maxDirectories the rest are ignored. `MinSize` and `MaxSize`
/// default to `Size`, `Threshold` to 2, `Scale` to 1, `Type` to Threshold (unknown types count as
/// Threshold); a scalable directory whose minimum exceeds its maximum keeps its size only.
std::optional<ThemeIndex> parse(std::string_view text);

/// Whether `name` can be one path component of a theme or icon: not empty, not "." or
/// "..", no '/' or NUL, at most 255 bytes.
bool isPlainName(std::string_view name);

}  // namespace ThemeIndexReader
}  // namespace adapter
