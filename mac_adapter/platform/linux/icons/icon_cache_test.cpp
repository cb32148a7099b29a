// Tests of IconCache: keyed by file version and size, bounded, and blind to files still settling.
#include "mac_adapter/platform/linux/icons/icon_cache.h"

#include <gtest/gtest.h>

#include "mac_adapter/platform/linux/icons/icon_files_testing.h"

namespace adapter {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

/// A file version changed at second 1000 of the epoch.
FileStamp stamp() { return {1, 2, 300, 999, 5, 1000, 7}; }

/// A moment long after every stamp here settled.
const Clock::time_point later = Clock::time_point(5000s);

std::shared_ptr<const DrawnIcon> image(int side, std::uint8_t shade) {
  return std::make_shared<const DrawnIcon>(testing::solidImage(side, {shade, shade, shade, 255}));
}

TEST(IconCacheTest, AnyChangeOfTheFileOrSizeMisses) {
  IconCache cache;
  const IconCache::Key key{stamp(), 64, 64};
  const auto kept = image(64, 1);
  cache.store(key, kept, later);
  EXPECT_EQ(cache.find(key), kept);

  struct Case {
    const char* name;
    IconCache::Key key;
  };
  auto changed = [](auto change) {
    FileStamp s = stamp();
    change(s);
    return IconCache::Key{s, 64, 64};
  };
  const Case cases[] = {
      {"another device", changed([](FileStamp& s) { s.device = 9; })},
      {"another file", changed([](FileStamp& s) { s.inode = 9; })},
      {"another length", changed([](FileStamp& s) { s.size = 301; })},
      {"modified a nanosecond later", changed([](FileStamp& s) { s.modifiedNanoseconds = 6; })},
      {"modified a second later", changed([](FileStamp& s) { s.modifiedSeconds = 1000; })},
      {"status changed later", changed([](FileStamp& s) { s.changedNanoseconds = 8; })},
      {"another width", {stamp(), 63, 64}},
      {"another height", {stamp(), 64, 65}},
      {"no icon file", {std::nullopt, 64, 64}},
  };
  for (const Case& c : cases) EXPECT_EQ(cache.find(c.key), nullptr) << c.name;
}

TEST(IconCacheTest, KeepsOnlyFilesThatSettledBeforeTheyWereRead) {
  IconCache cache(IconCache::Limits{.settle = 2s});
  const Clock::time_point changedAt = Clock::time_point(1000s) + 7ns;
  struct Case {
    const char* name;
    Clock::time_point readAt;
    bool kept;
  };
  const Case cases[] = {
      {"read as it changed", changedAt, false},
      {"read just inside the settle time", changedAt + 2s - 1ns, false},
      {"read once it settled", changedAt + 2s, true},
  };
  for (const Case& c : cases) {
    IconCache fresh(IconCache::Limits{.settle = 2s});
    fresh.store({stamp(), 8, 8}, image(8, 1), c.readAt);
    EXPECT_EQ(fresh.find({stamp(), 8, 8}) != nullptr, c.kept) << c.name;
  }
  // The generic icon drawn for no file at all depends on nothing that can change.
  cache.store({std::nullopt, 8, 8}, image(8, 2), changedAt);
  EXPECT_NE(cache.find({std::nullopt, 8, 8}), nullptr);
}

TEST(IconCacheTest, TheLeastRecentlyUsedLeaveFirstWithinBothBounds) {
  // Each image counts twice its pixels, leaving room for its PNG.
  const std::size_t imageBytes = 2 * 16 * 16 * 4;
  IconCache byCount(IconCache::Limits{.images = 3, .bytes = 100 * imageBytes});
  for (int size = 1; size <= 3; ++size) {
    byCount.store({stamp(), size, size}, image(16, 1), later);
  }
  EXPECT_NE(byCount.find({stamp(), 1, 1}), nullptr);  // now the most recently used
  byCount.store({stamp(), 4, 4}, image(16, 1), later);
  EXPECT_NE(byCount.find({stamp(), 1, 1}), nullptr);
  EXPECT_EQ(byCount.find({stamp(), 2, 2}), nullptr);
  EXPECT_NE(byCount.find({stamp(), 3, 3}), nullptr);
  EXPECT_NE(byCount.find({stamp(), 4, 4}), nullptr);

  IconCache byBytes(IconCache::Limits{.images = 100, .bytes = 2 * imageBytes});
  byBytes.store({stamp(), 1, 1}, image(16, 1), later);
  byBytes.store({stamp(), 2, 2}, image(16, 1), later);
  byBytes.store({stamp(), 3, 3}, image(16, 1), later);
  EXPECT_EQ(byBytes.find({stamp(), 1, 1}), nullptr);
  EXPECT_NE(byBytes.find({stamp(), 3, 3}), nullptr);
  // An image larger than the whole bound is not kept, and pushes nothing out.
  byBytes.store({stamp(), 4, 4}, image(32, 1), later);
  EXPECT_EQ(byBytes.find({stamp(), 4, 4}), nullptr);
  EXPECT_NE(byBytes.find({stamp(), 2, 2}), nullptr);
  EXPECT_NE(byBytes.find({stamp(), 3, 3}), nullptr);

  // Storing under a key already there replaces its image.
  const auto replacement = image(16, 9);
  byBytes.store({stamp(), 3, 3}, replacement, later);
  EXPECT_EQ(byBytes.find({stamp(), 3, 3}), replacement);
  EXPECT_NE(byBytes.find({stamp(), 2, 2}), nullptr);
}

}  // namespace
}  // namespace adapter
