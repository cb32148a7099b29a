// GNOME's icon-theme key read by the built adapter when a schema gives it another type than a
// string: ignored with a diagnostic, even where GLib's criticals are fatal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/platform/linux/desktop_entries/desktop_files_testing.h"
#include "mac_adapter/platform/linux/icons/gsettings_schema_testing.h"
#include "mac_adapter/protocol_lines_testing.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

TEST(GnomeIconThemeConversation, AKeyOfAnotherTypeIsIgnoredWithOneDiagnostic) {
  testing::TemporaryDirectory dir;
  const std::string root = dir.path();
  const std::string schemas = root + "/schemas";
  // Compiles the key as a 32-bit integer ("i") with the default 7, where the reader expects a
  // string.
  if (!testing::compileInterfaceSchema(schemas, "i", "7")) {
    GTEST_SKIP() << "glib-compile-schemas is not installed";
  }
  // Two applications give two separate icon requests, so a diagnostic repeated for each look-up
  // would show up.
  testing::writeDesktopFile(root + "/data/applications/paint.desktop", "Paint", "Icon=paint\n");
  testing::writeDesktopFile(root + "/data/applications/draw.desktop", "Draw", "Icon=draw\n");
  testing::ChildProcess::Options options;
  // The home and XDG folders all lie in the temporary directory, which keeps the user's own files
  // out of the result. GSETTINGS_SCHEMA_DIR puts the compiled schema in front of the installed
  // ones, and the memory backend leaves the user's stored settings alone. With fatal-warnings,
  // reading the integer as a string would abort the adapter.
  options.environment = {"HOME=" + root + "/home",
                         "XDG_DATA_HOME=" + root + "/data",
                         "XDG_DATA_DIRS=" + root + "/system",
                         "XDG_CONFIG_HOME=" + root + "/config",
                         "XDG_CURRENT_DESKTOP=GNOME",
                         "G_DEBUG=fatal-warnings",
                         "GSETTINGS_BACKEND=memory",
                         "GSETTINGS_SCHEMA_DIR=" + schemas,
                         "DISPLAY="};
  testing::ChildProcess adapter({MAC_ADAPTER_BINARY}, options);
  adapter.write(testing::commandLine("a", "appIcon", R"(,"bundleId":"paint","size":32)"));
  adapter.write(testing::commandLine("b", "appIcon", R"(,"bundleId":"draw","size":32)"));
  // Both commands are written before the input is closed, and the end of input lets the adapter
  // finish and exit.
  adapter.closeStdin();
  const auto exit = adapter.waitForExit();
  EXPECT_EQ(exit.status, 0) << exit.err;
  const auto lines = testing::splitLines(exit.out);
  // The first line answers neither command; the other two are the answers.
  ASSERT_EQ(lines.size(), 3u) << exit.out;
  // Compared as a set, since the two answers may come in either order.
  std::set<std::string> answered = {testing::idOf(lines[1]), testing::idOf(lines[2])};
  EXPECT_EQ(answered, (std::set<std::string>{"a", "b"}));
  const std::string said =
      "[mac-adapter] the GSettings key org.gnome.desktop.interface icon-theme is not a string";
  const auto first = exit.err.find(said);
  EXPECT_NE(first, std::string::npos) << exit.err;
  // Searches again from just past the first match. Had there been none, npos + 1 wraps to 0 and
  // the whole text is searched, so only the check above fails.
  EXPECT_EQ(exit.err.find(said, first + 1), std::string::npos) << "said once: " << exit.err;
}

}  // namespace
}  // namespace adapter
