// Tests of the launch facts of a process: its command line's words and its launching entry.
#include "mac_adapter/platform/linux/processes/process_launch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace adapter {
namespace {

using namespace std::string_literals;

// The s suffix gives each literal its full length, embedded NULs included; converted from a plain
// char pointer, the text would end at its first NUL.
TEST(ProcessLaunchTest, CommandLineWords) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(commandLineWords("wish\0/usr/bin/tkcon\0"s, 64), (Words{"wish", "/usr/bin/tkcon"}));
  // Two NULs in a row enclose an empty word, which is kept, so "b" stays the third word.
  EXPECT_EQ(commandLineWords("a\0\0b\0"s, 64), (Words{"a", "", "b"}));
  // Cut short where it was read: the last, unfinished word is left out.
  EXPECT_EQ(commandLineWords("java\0-jar\0/usr/share/to"s, 64), (Words{"java", "-jar"}));
  // The limit of 2 drops "c" although its NUL is there.
  EXPECT_EQ(commandLineWords("a\0b\0c\0"s, 2), (Words{"a", "b"}));
  EXPECT_EQ(commandLineWords("", 64), Words{});
}

TEST(ProcessLaunchTest, TheLaunchingEntryCountsForTheLaunchedProcessOnly) {
  // Holds no closing NUL: each case adds its own, and the cut-short case ends with this text as it
  // is.
  const std::string file = "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/term-drop.desktop";
  struct Case {
    const char* what;
    std::string environment;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"its own pid", "HOME=/h\0"s + file + "\0GIO_LAUNCHED_DESKTOP_FILE_PID=42\0"s,
       "/usr/share/applications/term-drop.desktop"},
      {"in either order", "GIO_LAUNCHED_DESKTOP_FILE_PID=42\0"s + file + "\0"s,
       "/usr/share/applications/term-drop.desktop"},
      {"a copy inherited from the launched process", file + "\0GIO_LAUNCHED_DESKTOP_FILE_PID=41\0"s,
       std::nullopt},
      {"no pid", file + "\0"s, std::nullopt},
      {"of two of one name, the first, as the process reads it",
       file + "\0GIO_LAUNCHED_DESKTOP_FILE_PID=41\0GIO_LAUNCHED_DESKTOP_FILE_PID=42\0"s,
       std::nullopt},
      {"a pid that is no number", file + "\0GIO_LAUNCHED_DESKTOP_FILE_PID=42x\0"s, std::nullopt},
      {"cut short where it was read", "GIO_LAUNCHED_DESKTOP_FILE_PID=42\0"s + file, std::nullopt},
      {"a relative file",
       "GIO_LAUNCHED_DESKTOP_FILE=term.desktop\0GIO_LAUNCHED_DESKTOP_FILE_PID=42\0"s, std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // Every case asks for pid 42, so 41 plays another process. A mismatch doesn't stop the loop;
    // `what` tells which case failed.
    EXPECT_EQ(launchedDesktopFileIn(c.environment, 42), c.expected) << c.what;
  }
}

TEST(ProcessLaunchTest, ReadsThisProcess) {
  const auto words = processCommandLine(static_cast<std::int32_t>(getpid()));
  // Asserted, not expected, because front() below needs at least one word.
  ASSERT_FALSE(words.empty());
  // Holds only while the path or name this test program is started with contains "tests".
  EXPECT_NE(words.front().find("tests"), std::string::npos) << words.front();
  // No process has pid -1, so there is nothing to read, and both readers must answer with an empty
  // result.
  EXPECT_EQ(processCommandLine(-1), std::vector<std::string>{});
  EXPECT_EQ(processLaunchedDesktopFile(-1), std::nullopt);
}

}  // namespace
}  // namespace adapter
