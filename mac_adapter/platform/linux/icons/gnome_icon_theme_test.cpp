// Tests of gnomeIconTheme: a set value, the schema's default, and a missing schema.
#include "mac_adapter/platform/linux/icons/gnome_icon_theme.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

using testing::TemporaryDirectory;
using testing::writeFile;

// Compiles small GSettings schemas in temporary folders, writes a keyfile beside them and checks
// what gnomeIconTheme returns for the pair. The schema has to be compiled before the lookup,
// because GSettings reads the compiled form and not the XML. The first test keeps one schema while
// it rewrites the keyfile, then turns to a folder that lacks the schema. The second compiles a new
// schema for each key type.
constexpr const char* schema =
    "<schemalist><schema id='org.gnome.desktop.interface' path='/org/gnome/desktop/interface/'>"
    "<key name='icon-theme' type='s'><default>'Adwaita'</default></key>"
    "</schema></schemalist>";

TEST(GnomeIconThemeTest, ReadsTheKeyItsDefaultOrNothingWithoutTheSchema) {
  TemporaryDirectory root;
  const std::string schemas = root.path() + "/schemas";
  writeFile(schemas + "/org.gnome.desktop.interface.gschema.xml", schema);
  const std::string compile = "glib-compile-schemas " + schemas + " 2>/dev/null";
  // A missing tool and a refused schema both give a nonzero status, so either one skips the test.
  if (std::system(compile.c_str()) != 0) GTEST_SKIP() << "glib-compile-schemas is not installed";

  const std::string settings = root.path() + "/keyfile";
  writeFile(settings, "[org/gnome/desktop/interface]\nicon-theme='Papirus'\n");
  EXPECT_EQ(gnomeIconTheme(schemas, settings), "Papirus");
  // The group stays but the key is gone, so the answer has to come from the schema's default.
  writeFile(settings, "[org/gnome/desktop/interface]\n");
  EXPECT_EQ(gnomeIconTheme(schemas, settings), "Adwaita");
  writeFile(settings, "[org/gnome/desktop/interface]\nicon-theme=''\n");
  EXPECT_EQ(gnomeIconTheme(schemas, settings), std::nullopt);

  const std::string empty = root.path() + "/empty";
  testing::makeDirectories(empty);
  EXPECT_EQ(gnomeIconTheme(empty, settings), std::nullopt);
  writeFile(empty + "/other.gschema.xml",
            "<schemalist><schema id='org.example.other'><key name='k' type='s'>"
            "<default>''</default></key></schema></schemalist>");
  // An assertion rather than a skip: the tool has already worked above, so a failure here is a
  // real one.
  ASSERT_EQ(std::system(("glib-compile-schemas " + empty + " 2>/dev/null").c_str()), 0);
  // A compiled source now exists but does not hold the interface's id, unlike the folder above
  // with nothing compiled.
  EXPECT_EQ(gnomeIconTheme(empty, settings), std::nullopt);
}

TEST(GnomeIconThemeTest, AKeyOfAnotherTypeThanStringGivesNothing) {
  const struct {
    const char* type;
    const char* value;
    std::optional<std::string> theme;
  } cases[] = {
      {"s", "'Papirus'", "Papirus"},       {"i", "7", std::nullopt},
      {"as", "['Papirus']", std::nullopt}, {"ms", "'Papirus'", std::nullopt},
      {"b", "true", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // A new folder for each case keeps the schema compiled for the previous type out of this one.
    TemporaryDirectory root;
    const std::string schemas = root.path() + "/schemas";
    writeFile(schemas + "/org.gnome.desktop.interface.gschema.xml",
              std::string("<schemalist><schema id='org.gnome.desktop.interface' "
                          "path='/org/gnome/desktop/interface/'><key name='icon-theme' type='") +
                  c.type + "'><default>" + c.value + "</default></key></schema></schemalist>");
    const std::string compile = "glib-compile-schemas " + schemas + " 2>/dev/null";
    // GTEST_SKIP returns from the whole test, so the remaining types are skipped too.
    if (std::system(compile.c_str()) != 0) GTEST_SKIP() << "glib-compile-schemas is not installed";
    const std::string settings = root.path() + "/keyfile";
    writeFile(settings, std::string("[org/gnome/desktop/interface]\nicon-theme=") + c.value + "\n");
    EXPECT_EQ(gnomeIconTheme(schemas, settings), c.theme);
  }
}

}  // namespace
}  // namespace adapter
