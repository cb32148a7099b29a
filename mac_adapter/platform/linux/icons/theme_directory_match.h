// Which icon directory of a theme serves a requested size best, ranked as GTK 3 ranks them.
#pragma once

#include "mac_adapter/platform/linux/icons/theme_index.h"

namespace adapter::ThemeDirectoryMatch {

/// How far `dir` is from serving `size` at `scale`, in image pixels: 0 when a fixed
/// directory's size is the request, or the request lies in a scalable directory's range or
/// within a threshold directory's threshold; else the distance to the nearest size it serves.
int difference(const ThemeDirectory& dir, int size, int scale);

/// Whether `candidate` (at `candidateDifference`) serves `size` at `scale` at least as well
/// as `best` (at `bestDifference`). In order: an exact match beats an inexact one; between
/// inexact ones a directory at least as large as the request beats a smaller one, then the
/// smaller difference wins; then a directory of the requested scale beats one of another;
/// then a fixed or threshold directory beats a scalable one; then the one whose own size is
/// closer to the request. A full tie counts as at least as good, so among equals the last
/// visited wins, as GTK 3 has it. Sizes are compared as GTK compares them: "at least as large"
/// uses the directory's size before its scale.
bool atLeastAsGood(const ThemeDirectory& candidate, int candidateDifference,
                   const ThemeDirectory& best, int bestDifference, int size, int scale);

}  // namespace adapter::ThemeDirectoryMatch
