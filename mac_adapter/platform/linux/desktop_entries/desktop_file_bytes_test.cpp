// Tests of reading a desktop file whole: its bytes as they are, up to the limit, and nothing
// but a regular file.
#include "mac_adapter/platform/linux/desktop_entries/desktop_file_bytes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

TEST(DesktopFileBytesTest, RegularFilesWholeUpToTheLimit) {
  testing::TemporaryDirectory temp;
  const std::string large(300 * 1024 + 7, 'x');
  struct Case {
    std::string bytes;
    std::size_t limit;
    bool read;
  };
  const Case cases[] = {
      {"", 10, true},
      {"[Desktop Entry]\n", 16, true},
      {"[Desktop Entry]\n", 15, false},
      {std::string("a\0b\n", 4), 4, true},
      {large, 1024 * 1024, true},
      {large, large.size() - 1, false},
  };
  for (const auto& [bytes, limit, read] : cases) {
    const std::string path = temp.path() + "/entry.desktop";
    testing::writeFile(path, bytes);
    const auto got = readDesktopFileBytes(path, limit);
    EXPECT_EQ(got, read ? std::optional(bytes) : std::nullopt)
        << bytes.size() << " bytes, limit " << limit;
  }
}

TEST(DesktopFileBytesTest, AFileWhoseStatedSizeIsWrongIsReadToItsEnd) {
  // /proc states a size of nothing for what it holds.
  const auto status = readDesktopFileBytes("/proc/self/status", 1024 * 1024);
  ASSERT_TRUE(status);
  EXPECT_NE(status->find("\nPid:"), std::string::npos);
  EXPECT_TRUE(status->ends_with("\n"));
  EXPECT_EQ(readDesktopFileBytes("/proc/self/status", 64), std::nullopt);
}

TEST(DesktopFileBytesTest, NothingButRegularFiles) {
  testing::TemporaryDirectory temp;
  const std::string fifo = temp.path() + "/fifo.desktop";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(readDesktopFileBytes(fifo, 1024), std::nullopt);
  EXPECT_EQ(readDesktopFileBytes(temp.path(), 1024), std::nullopt);
  EXPECT_EQ(readDesktopFileBytes(temp.path() + "/missing.desktop", 1024), std::nullopt);
}

}  // namespace
}  // namespace adapter
