// ThemeDirectoryMatch: the size distance of the Icon Theme rules and GTK 3's order of preference.
#include "mac_adapter/platform/linux/icons/theme_directory_match.h"

#include <cstdlib>

namespace adapter::ThemeDirectoryMatch {

// Scores how well a theme directory fits a requested icon size, then ranks two directories by
// those scores. Both functions are stateless and work in image pixels, with size multiplied by
// scale on either side. atLeastAsGood uses the differences it is handed without recomputing them,
// so they must come from difference() for the same size and scale.
int difference(const ThemeDirectory& dir, int size, int scale) {
  // 64-bit products: sizes and scales are bounded by the index reader, not by int's range.
  const long long scaledSize = static_cast<long long>(size) * scale;
  long long result = 0;
  switch (dir.type) {
    case IconSizeType::fixed:
      result = std::llabs(scaledSize - static_cast<long long>(dir.size) * dir.scale);
      break;
    case IconSizeType::scalable: {
      // The range grows with the directory's scale: 16 to 256 at scale 2 serves 32 to 512 pixels,
      // so a request for 600 is 88 away.
      const long long min = static_cast<long long>(dir.minSize) * dir.scale;
      const long long max = static_cast<long long>(dir.maxSize) * dir.scale;
      if (scaledSize < min) {
        result = min - scaledSize;
      } else if (scaledSize > max) {
        result = scaledSize - max;
      }
      break;
    }
    case IconSizeType::threshold: {
      // The threshold is added before scaling, so it counts in logical pixels: size 40 with
      // threshold 2 serves 38 to 42 at scale 1 and 76 to 84 at scale 2.
      const long long min = (static_cast<long long>(dir.size) - dir.threshold) * dir.scale;
      const long long max = (static_cast<long long>(dir.size) + dir.threshold) * dir.scale;
      if (scaledSize < min) {
        result = min - scaledSize;
      } else if (scaledSize > max) {
        result = scaledSize - max;
      }
      break;
    }
  }
  // The cap keeps the cast to int from overflowing; distances beyond it compare as equal.
  return result > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(result);
}

bool atLeastAsGood(const ThemeDirectory& candidate, int candidateDifference,
                   const ThemeDirectory& best, int bestDifference, int size, int scale) {
  // Two exact matches skip the tests on size and distance and go straight to the tie-breakers
  // below.
  if (candidateDifference == 0) {
    if (bestDifference != 0) return true;
  } else {
    // Scaling down beats scaling up, whatever the distance.
    if (candidate.size >= size && best.size < size) return true;
    if (candidate.size < size && best.size >= size) return false;
    // An exact best has difference 0, so an inexact candidate loses here unless the size test
    // above has already chosen it.
    if (candidateDifference != bestDifference) return candidateDifference < bestDifference;
  }
  // Reached when the differences are equal. If both or neither have the requested scale, the type
  // decides next.
  if ((candidate.scale == scale) != (best.scale == scale)) return candidate.scale == scale;
  const bool candidateScalable = candidate.type == IconSizeType::scalable;
  if (candidateScalable != (best.type == IconSizeType::scalable)) return !candidateScalable;
  const long long requested = static_cast<long long>(size) * scale;
  // The <= makes a full tie true, so a caller that replaces its best on true ends with the last of
  // several equals.
  return std::llabs(requested - static_cast<long long>(candidate.size) * candidate.scale) <=
         std::llabs(requested - static_cast<long long>(best.size) * best.scale);
}

}  // namespace adapter::ThemeDirectoryMatch
