// ThemeIndexReader: index.theme read with the key-file reader, each directory checked and bounded.
#include "mac_adapter/platform/linux/icons/theme_index.h"

#include <algorithm>
#include <unordered_set>

#include "mac_adapter/platform/linux/icons/key_file.h"

namespace adapter {
namespace {

// Turns the text of an index.theme into a ThemeIndex, dropping entries that break the limits
// instead of failing the whole index. KeyFile splits the text into groups; parse then filters the
// parents by name and passes each newly listed path to directory(), which checks the path, reads
// its group and fills in defaults. Only an oversized text or a missing theme group yields no index
// at all.
constexpr std::string_view themeGroup = "Icon Theme";

bool isRelativeInside(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.size() > 4096) return false;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    // An empty part ("a//b", "a/") is harmless; the others must be plain names.
    if (!part.empty() && !ThemeIndexReader::isPlainName(part)) return false;
    // This was the last part; without the break, npos + 1 would wrap to 0 and the loop would never
    // end.
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return true;
}

// An empty optional equals no string, so a missing Type falls through to threshold just as an
// unknown one does.
IconSizeType sizeType(std::optional<std::string_view> text) {
  if (text == "Fixed") return IconSizeType::fixed;
  if (text == "Scalable") return IconSizeType::scalable;
  return IconSizeType::threshold;
}

std::optional<ThemeDirectory> directory(const KeyFile& file, const std::string& path) {
  if (!file.hasGroup(path) || !isRelativeInside(path)) return std::nullopt;
  const auto inRange = [](int value) {
    return value > 0 && value <= ThemeIndexReader::maxIconSize;
  };
  ThemeDirectory dir;
  dir.path = path;
  // A missing Size becomes 0, which inRange rejects below.
  dir.size = file.integer(path, "Size").value_or(0);
  dir.scale = file.integer(path, "Scale").value_or(1);
  // With size at most 65536 and scale at most 16, their product stays at or below 1,048,576, well
  // within int.
  if (!inRange(dir.size) || dir.scale <= 0 || dir.scale > 16) return std::nullopt;
  dir.type = sizeType(file.value(path, "Type"));
  dir.minSize = file.integer(path, "MinSize").value_or(dir.size);
  dir.maxSize = file.integer(path, "MaxSize").value_or(dir.size);
  // A bad range collapses to the directory's own size instead of dropping it: Size 64 with MinSize
  // 128 and MaxSize 32 becomes 64 to 64.
  if (!inRange(dir.minSize) || !inRange(dir.maxSize) || dir.minSize > dir.maxSize) {
    dir.minSize = dir.maxSize = dir.size;
  }
  // A negative threshold becomes 0; otherwise the lower bound in difference() could pass the upper
  // one.
  dir.threshold =
      std::clamp(file.integer(path, "Threshold").value_or(2), 0, ThemeIndexReader::maxIconSize);
  return dir;
}

}  // namespace

namespace ThemeIndexReader {

// Also applied to each non-empty part of a directory path and to the theme name in userIconTheme,
// so a change here affects those checks too.
bool isPlainName(std::string_view name) {
  return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<ThemeIndex> parse(std::string_view text) {
  if (text.size() > maxIndexBytes) return std::nullopt;
  const KeyFile file = KeyFile::parse(text);
  if (!file.hasGroup(themeGroup)) return std::nullopt;
  ThemeIndex index;
  for (std::string& parent : file.list(themeGroup, "Inherits")) {
    if (isPlainName(parent)) index.inherits.push_back(std::move(parent));
  }
  // Shared by both keys, so a path listed under each keeps its first position. Rejected paths are
  // remembered too and not examined again.
  std::unordered_set<std::string> seen;
  for (const char* key : {"Directories", "ScaledDirectories"}) {
    for (const std::string& path : file.list(themeGroup, key)) {
      // Counts the directories kept, not those listed, so rejected entries use up none of the
      // limit. What was gathered so far is still returned.
      if (index.directories.size() >= maxDirectories) return index;
      if (!seen.insert(path).second) continue;
      if (auto dir = directory(file, path)) index.directories.push_back(std::move(*dir));
    }
  }
  return index;
}

}  // namespace ThemeIndexReader
}  // namespace adapter
