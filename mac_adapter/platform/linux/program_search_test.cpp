// Tests of finding programs through $PATH: absolute folders only, executable files only.
#include "mac_adapter/platform/linux/program_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "mac_adapter/platform/linux/desktop_entries/desktop_files_testing.h"
#include "mac_adapter/platform/linux/foreign_paths.h"
#include "mac_adapter/platform/linux/stalled_root_testing.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

using testing::ScopedVariable;
using testing::TemporaryDirectory;
using testing::writeExecutable;

TEST(ProgramSearchTest, FindsExecutablesInAbsoluteFoldersOfThePathOnly) {
  TemporaryDirectory temp;
  const std::string first = temp.path() + "/first";
  const std::string second = temp.path() + "/second";
  std::filesystem::create_directories(first);
  std::filesystem::create_directories(second);
  std::filesystem::create_directories(temp.path() + "/relative");
  writeExecutable(second + "/tool", "true");
  writeExecutable(temp.path() + "/relative/here", "true");
  writeExecutable(temp.path() + "/cwd-tool", "true");
  testing::writeFile(first + "/tool", "not executable");
  std::filesystem::create_directories(first + "/folder-tool");

  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(temp.path());
  struct Case {
    std::string path;
    std::string program;
    std::optional<std::string> found;
  };
  const std::vector<Case> cases = {
      // A file that is not executable, or a folder, does not hide a later program.
      {first + ":" + second, "tool", second + "/tool"},
      {first + ":" + second, "folder-tool", std::nullopt},
      {first + ":" + second, "missing", std::nullopt},
      // The working directory is never searched: neither a relative folder nor an empty one.
      {"relative:" + second, "here", std::nullopt},
      {second + ":", "cwd-tool", std::nullopt},
      {":" + second, "cwd-tool", std::nullopt},
      {".:" + second, "cwd-tool", std::nullopt},
      // An absolute program is itself; a relative path with a folder is never run.
      {first, second + "/tool", second + "/tool"},
      {first, first + "/tool", std::nullopt},
      {second, "relative/here", std::nullopt},
      {second, "", std::nullopt},
  };
  for (const auto& [path, program, found] : cases) {
    ScopedVariable variable("PATH", path);
    EXPECT_EQ(findProgramInSearchPath(program), found) << path << " " << program;
  }
  std::filesystem::current_path(previous);
}

TEST(ProgramSearchTest, AFolderThatDoesNotAnswerHidesNoProgramAndLeavesTheMissingLate) {
  testing::StalledRoot stalled;
  if (!stalled.skipReason().empty()) GTEST_SKIP() << stalled.skipReason();
  TemporaryDirectory temp;
  const std::string bin = temp.path() + "/bin";
  writeExecutable(bin + "/.flatpak-info", "true");
  writeExecutable(bin + "/present", "true");
  // The stalled root's folder comes first in the search: its `.flatpak-info` never answers.
  const std::string stalledFolder = stalled.path().substr(0, stalled.path().rfind('/'));
  ForeignPaths paths([](std::string_view) {}, {.deadline = std::chrono::milliseconds(200)});
  const auto found = findProgramsInSearchPath(
      {".flatpak-info", "present", bin + "/present", "missing"}, stalledFolder + ":" + bin, paths);
  ASSERT_EQ(found.size(), 4u);
  // The place that does not answer does not hide the program a later folder holds; beside
  // it, a place is late at once, and does not hide one either.
  EXPECT_EQ(found[0].path, bin + "/.flatpak-info");
  EXPECT_FALSE(found[0].late);
  EXPECT_EQ(found[1].path, bin + "/present");
  struct stat info {};
  ASSERT_EQ(stat((bin + "/present").c_str(), &info), 0);
  EXPECT_EQ(found[1].inode, info.st_ino);
  EXPECT_EQ(found[2].path, bin + "/present");
  // Found nowhere, and not known for the stalled folder: late, so looked for again.
  EXPECT_FALSE(found[3].path);
  EXPECT_TRUE(found[3].late);
}

}  // namespace
}  // namespace adapter
