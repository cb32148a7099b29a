// Tests of ThemeIndexReader: directories and their sizes, parents, and what an index may not do.
#include "mac_adapter/platform/linux/icons/theme_index.h"

#include <gtest/gtest.h>

namespace adapter {
namespace {

// Feeds hand-written index texts to the reader and compares what it keeps. The cases run from a
// well-formed index, through entries that must be dropped or corrected one by one, to texts
// refused as a whole and the limits on bytes and directories. The last test checks the name rule
// on its own, since parents and directory paths both depend on it.
TEST(ThemeIndexTest, ReadsParentsAndEachDirectoryWithItsSizes) {
  auto index = ThemeIndexReader::parse(
      "[Icon Theme]\n"
      "Name=Test\n"
      "Inherits=Parent, hicolor,../escape\n"
      "Directories=48x48/apps,scalable/apps,16x16/apps,48x48/apps\n"
      "ScaledDirectories=32x32@2/apps\n"
      "[48x48/apps]\nSize=48\nType=Fixed\n"
      "[scalable/apps]\nSize=128\nMinSize=8\nMaxSize=512\nType=Scalable\n"
      "[16x16/apps]\nSize=16\nThreshold=4\n"
      "[32x32@2/apps]\nSize=32\nScale=2\nType=Threshold\n");
  ASSERT_TRUE(index);
  // The space before hicolor is trimmed, and "../escape" is dropped because it contains a slash.
  EXPECT_EQ(index->inherits, (std::vector<std::string>{"Parent", "hicolor"}));
  // The repeated 48x48/apps appears once, at its first position. Groups without MinSize and
  // MaxSize take both from Size, and 16x16/apps, which has no Type, becomes a threshold directory.
  const std::vector<ThemeDirectory> expected = {
      {"48x48/apps", 48, 1, 48, 48, 2, IconSizeType::fixed},
      {"scalable/apps", 128, 1, 8, 512, 2, IconSizeType::scalable},
      {"16x16/apps", 16, 1, 16, 16, 4, IconSizeType::threshold},
      {"32x32@2/apps", 32, 2, 32, 32, 2, IconSizeType::threshold},
  };
  // The defaulted equality compares every field, and the vectors must agree in order as well.
  EXPECT_EQ(index->directories, expected);
}

// Each rejected entry fails for one reason. The three bad paths have valid groups, so their path
// alone excludes them; nogroup has a harmless path but no group.
TEST(ThemeIndexTest, LeavesOutDirectoriesItCannotTrust) {
  auto index = ThemeIndexReader::parse(
      "[Icon Theme]\n"
      "Directories=/etc,../up,a/../../b,nogroup,zero,huge,badscale,weirdrange,kept\n"
      "[/etc]\nSize=16\n[../up]\nSize=16\n[a/../../b]\nSize=16\n"
      "[zero]\nSize=0\n[huge]\nSize=70000\n[badscale]\nSize=16\nScale=0\n"
      "[weirdrange]\nSize=64\nMinSize=128\nMaxSize=32\nType=Scalable\n"
      "[kept]\nSize=24\nType=Unknown\n");
  ASSERT_TRUE(index);
  // Nine directories are listed and two survive: weirdrange with its range corrected, and kept
  // with its unknown type replaced.
  ASSERT_EQ(index->directories.size(), 2u);
  EXPECT_EQ(index->directories[0].path, "weirdrange");
  // MinSize 128 exceeds MaxSize 32, so both fall back to Size 64.
  EXPECT_EQ(index->directories[0].minSize, 64);
  EXPECT_EQ(index->directories[0].maxSize, 64);
  EXPECT_EQ(index->directories[1].path, "kept");
  EXPECT_EQ(index->directories[1].type, IconSizeType::threshold);
}

TEST(ThemeIndexTest, RefusesTextWithoutTheThemeGroupOrOverTheLimit) {
  EXPECT_FALSE(ThemeIndexReader::parse(""));
  EXPECT_FALSE(ThemeIndexReader::parse("[Desktop Entry]\nName=x\n"));
  std::string big = "[Icon Theme]\nDirectories=a\n[a]\nSize=16\n";
  // Shows that the text is valid while small, so the refusal below can only come from its length.
  EXPECT_TRUE(ThemeIndexReader::parse(big));
  // One byte over the limit. The filler starts on a new line with '#', which makes it a comment
  // and leaves the entries above it intact.
  big.resize(ThemeIndexReader::maxIndexBytes + 1, '#');
  EXPECT_FALSE(ThemeIndexReader::parse(big));
}

TEST(ThemeIndexTest, KeepsAtMostTheDirectoryLimit) {
  std::string text = "[Icon Theme]\nDirectories=";
  std::string groups;
  const auto name = [](std::size_t i) { return std::string("d").append(std::to_string(i)); };
  // The <= writes one directory more than the limit, d0 to d10000, each with a valid group.
  for (std::size_t i = 0; i <= ThemeIndexReader::maxDirectories; ++i) {
    text.append(name(i)).append(",");
    groups.append("[").append(name(i)).append("]\nSize=16\n");
  }
  auto index = ThemeIndexReader::parse(text + "\n" + groups);
  ASSERT_TRUE(index);
  ASSERT_EQ(index->directories.size(), ThemeIndexReader::maxDirectories);
  // The last one kept is d9999, so the limit cuts off the end of the list and not its start.
  EXPECT_EQ(index->directories.back().path, name(ThemeIndexReader::maxDirectories - 1));
}

TEST(ThemeIndexTest, AcceptsOnlyPlainNames) {
  for (const char* name : {"hicolor", "Adwaita", "a.b", "x y"}) {
    EXPECT_TRUE(ThemeIndexReader::isPlainName(name)) << name;
  }
  // The 256-letter name is one byte too long. The name with a NUL is built with an explicit length
  // of 5, because a plain C string would end at the NUL and pass as "nul".
  for (const std::string& name : std::vector<std::string>{
           "", ".", "..", "a/b", "/abs", std::string(256, 'a'), std::string("nul\0x", 5)}) {
    EXPECT_FALSE(ThemeIndexReader::isPlainName(name)) << name;
  }
}

}  // namespace
}  // namespace adapter
