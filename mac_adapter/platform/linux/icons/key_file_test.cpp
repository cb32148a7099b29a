// Tests of KeyFile: groups, comments, repeated keys and groups, integers and lists.
#include "mac_adapter/platform/linux/icons/key_file.h"

#include <gtest/gtest.h>

namespace adapter {
namespace {

// These tests parse small key files held in strings and check what the look-ups return, covering
// merged groups, repeated keys, whole-value integers and comma lists. Each KeyFile is built once
// and only read afterwards. The carriage return after the first header must be trimmed, or that
// group would not be found.
TEST(KeyFileTest, ReadsGroupsAndKeysAsDesktopsDo) {
  const KeyFile file = KeyFile::parse(
      "Orphan=before any group\n"
      "# a comment\n"
      "[Icon Theme]\r\n"
      "  Name = Spaced Out  \n"
      "Name[de]=Lokal\n"
      "not a key line\n"
      "Size=1\n"
      "Size=2\n"
      "[broken\n"
      "Lost=in a broken group\n"
      "[Other]\n"
      "Empty=\n"
      "[Icon Theme]\n"
      "Later=joins the first\n");
  EXPECT_EQ(file.value("Icon Theme", "Name"), "Spaced Out");
  EXPECT_EQ(file.value("Icon Theme", "Name[de]"), "Lokal");
  EXPECT_EQ(file.value("Icon Theme", "Size"), "2");
  EXPECT_EQ(file.value("Icon Theme", "Later"), "joins the first");
  // A key with nothing after its equals sign is present and empty, unlike an absent one, which
  // gives nullopt.
  EXPECT_EQ(file.value("Other", "Empty"), "");
  EXPECT_EQ(file.value("Other", "Lost"), std::nullopt);
  EXPECT_EQ(file.value("Icon Theme", "Orphan"), std::nullopt);
  EXPECT_FALSE(file.hasGroup("broken"));
  EXPECT_FALSE(file.hasGroup("Missing"));
}

TEST(KeyFileTest, ReadsIntegersOnlyWhenTheWholeValueIsOne) {
  const struct {
    const char* text;
    std::optional<int> expected;
  } cases[] = {
      {"48", 48},
      {"+7", 7},
      {"-3", -3},
      {"", std::nullopt},
      {"4 8", std::nullopt},
      {"48px", std::nullopt},
      {"+-1", std::nullopt},
      {"99999999999", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The text is a temporary, yet the file outlives it because KeyFile keeps its groups as its
    // own strings.
    const KeyFile file = KeyFile::parse(std::string("[G]\nK=") + c.text + "\n");
    EXPECT_EQ(file.integer("G", "K"), c.expected);
  }
}

TEST(KeyFileTest, SplitsListsAtCommasDroppingEmptyItems) {
  // The pieces are " a ", " b/c", "", "d " and "", so three items remain after trimming and
  // dropping.
  const KeyFile file = KeyFile::parse("[G]\nL= a , b/c,,d ,\nOne=x\n");
  EXPECT_EQ(file.list("G", "L"), (std::vector<std::string>{"a", "b/c", "d"}));
  EXPECT_EQ(file.list("G", "One"), (std::vector<std::string>{"x"}));
  EXPECT_TRUE(file.list("G", "Missing").empty());
}

}  // namespace
}  // namespace adapter
