// Tests of reading a desktop file whole: its bytes as they are, up to the limit, and nothing
// but a regular file.
#include "mac_adapter/platform/linux/desktop_entries/desktop_file_bytes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

// Checks readDesktopFileBytes on real paths from both sides: what must come back byte for byte and
// what must be refused. The first test writes each case's bytes and expects them, or nothing,
// according to the limit. The second passes paths that are no ordinary files, directly and through
// a symbolic link, and uses the status to see whether anything was opened.
TEST(DesktopFileBytesTest, RegularFilesWholeUpToTheLimit) {
  testing::TemporaryDirectory temp;
  const std::string large(300 * 1024 + 7, 'x');
  struct Case {
    std::string bytes;
    std::size_t limit;
    bool read;
  };
  // The limit is inclusive: 16 bytes pass with limit 16 and are refused with 15. The explicit
  // length 4 keeps what follows the NUL, where a plain literal would end at "a".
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

TEST(DesktopFileBytesTest, NothingButRegularFilesOutsideProcAndSys) {
  testing::TemporaryDirectory temp;
  const std::string fifo = temp.path() + "/fifo.desktop";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // /proc and /sys files are regular files too; a link leads to each.
  const std::vector<std::string> targets = {fifo,
                                            temp.path(),
                                            temp.path() + "/missing.desktop",
                                            "/dev/null",
                                            "/dev/zero",
                                            "/proc/self/status",
                                            "/sys/kernel/mm/transparent_hugepage/enabled"};
  for (const auto& target : targets) {
    const std::string link = temp.path() + "/link.desktop";
    // create_symlink throws when the name exists, so the previous round's link goes first; remove
    // takes the link itself, not its target.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(target, link);
    std::optional<struct stat> status;
    EXPECT_EQ(readDesktopFileBytes(link, 1024, &status), std::nullopt) << target;
    // The status is set only after a successful open.
    EXPECT_FALSE(status) << target << " was opened";
    EXPECT_EQ(readDesktopFileBytes(target, 1024), std::nullopt) << target;
  }
}

}  // namespace
}  // namespace adapter
