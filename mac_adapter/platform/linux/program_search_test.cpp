// Tests of finding programs through $PATH: absolute folders only, executable files only.
#include "mac_adapter/platform/linux/program_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "mac_adapter/platform/linux/desktop_entries/desktop_files_testing.h"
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

}  // namespace
}  // namespace adapter
