// Tests of ThemeDirectoryMatch: distances per directory type and GTK 3's order of preference.
#include "mac_adapter/platform/linux/icons/theme_directory_match.h"

#include <gtest/gtest.h>

namespace adapter {
namespace {

using ThemeDirectoryMatch::atLeastAsGood;
using ThemeDirectoryMatch::difference;

// Checks the distance and the ranking against tables of cases that share one small set of
// directories. The directories are chosen to tie or nearly tie at certain sizes, so that a single
// rule decides a case. Requests use scale 1 throughout; scale effects come from the directories
// that have scale 2.
const ThemeDirectory fixed48{"48", 48, 1, 48, 48, 2, IconSizeType::fixed};
const ThemeDirectory fixed16{"16", 16, 1, 16, 16, 2, IconSizeType::fixed};
// Its images are 48 pixels wide, so at a request for 48 it is as exact as fixed48 and the scale
// alone separates them.
const ThemeDirectory doubled24{"24@2", 24, 2, 24, 24, 2, IconSizeType::fixed};
const ThemeDirectory threshold40{"40", 40, 1, 40, 40, 2, IconSizeType::threshold};
const ThemeDirectory threshold56{"56", 56, 1, 56, 56, 2, IconSizeType::threshold};
// Its own size equals fixed16's and is also its minimum, so at 16 both are exact with equal scale
// and size, and the type decides.
const ThemeDirectory scalable{"s", 16, 1, 16, 256, 2, IconSizeType::scalable};
// Serves 32 to 512 pixels, its range times 2. Its own size of 64 plays no part in the distance.
const ThemeDirectory scaledScalable{"s2", 64, 2, 16, 256, 2, IconSizeType::scalable};

// Requests fall below, inside and above what a directory serves. For threshold40, which covers 38
// to 42, 42 gives 0, 44 gives 2 and 30 gives 8.
TEST(ThemeDirectoryMatchTest, MeasuresTheDistanceToWhatEachDirectoryTypeServes) {
  const struct {
    const ThemeDirectory* dir;
    int size;
    int expected;
  } cases[] = {
      {&fixed48, 48, 0},        {&fixed48, 40, 8},         {&fixed48, 1024, 976},
      {&doubled24, 48, 0},      {&doubled24, 24, 24},      {&threshold40, 42, 0},
      {&threshold40, 44, 2},    {&threshold40, 30, 8},     {&scalable, 8, 8},
      {&scalable, 100, 0},      {&scalable, 300, 44},      {&scaledScalable, 32, 0},
      {&scaledScalable, 16, 16}, {&scaledScalable, 600, 88},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir->path + " at " + std::to_string(c.size));
    // The scale argument is 1, so the size in the table is already the request in image pixels.
    EXPECT_EQ(difference(*c.dir, c.size, 1), c.expected);
  }
}

// Some winners have the larger distance: at 20, fixed48 is 28 away and fixed16 just 4, yet fixed48
// wins because its images are scaled down. Among larger directories distance counts again: at 30,
// threshold40 is 8 away and threshold56 is 24.
TEST(ThemeDirectoryMatchTest, PrefersAsGtk3Does) {
  const struct {
    const char* label;
    const ThemeDirectory* candidate;
    const ThemeDirectory* best;
    int size;
    bool expected;
  } cases[] = {
      {"exact beats inexact", &fixed48, &fixed16, 48, true},
      {"inexact smaller loses to exact", &fixed16, &fixed48, 48, false},
      {"scale 1 beats scale 2 at the same pixels", &fixed48, &doubled24, 48, true},
      {"scale 2 loses to scale 1", &doubled24, &fixed48, 48, false},
      {"scaling down beats a closer size scaled up", &fixed48, &fixed16, 20, true},
      // The scaled directory is compared by its size before its scale: 24 is at least 20.
      {"double scale counts as its own size", &doubled24, &fixed16, 20, true},
      // An exact threshold match smaller than the request still loses to a larger directory.
      {"larger beats an exact smaller threshold", &threshold56, &threshold40, 41, true},
      {"fixed beats scalable on a tie", &fixed16, &scalable, 16, true},
      {"scalable loses to fixed on a tie", &scalable, &fixed16, 16, false},
      {"a full tie counts as good", &fixed48, &fixed48, 30, true},
      {"the smaller distance among larger ones", &threshold40, &threshold56, 30, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Both differences are computed for the same size and scale that the ranking receives, as
    // atLeastAsGood requires.
    EXPECT_EQ(atLeastAsGood(*c.candidate, difference(*c.candidate, c.size, 1), *c.best,
                            difference(*c.best, c.size, 1), c.size, 1),
              c.expected);
  }
}

}  // namespace
}  // namespace adapter
