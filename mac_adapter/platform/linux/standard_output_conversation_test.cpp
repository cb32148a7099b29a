// Standard output carries protocol lines only: GLib's log goes to standard error.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "adapter_core/json_value.h"
#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/platform/linux/desktop_entries/desktop_files_testing.h"
#include "mac_adapter/platform/linux/icons/gsettings_schema_testing.h"
#include "mac_adapter/protocol_lines_testing.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

/// Fails for each line of `out` that is not a JSON object with a text `type`.
void expectOnlyProtocolLines(const std::string& out) {
  for (const std::string& line : testing::splitLines(out)) {
    const auto message = JSONValue::parse(line);
    const JSONValue* type = message ? (*message)["type"] : nullptr;
    EXPECT_TRUE(type != nullptr && type->stringValue().has_value())
        << "not a protocol line: " << line;
  }
}

TEST(StandardOutputConversation, GLibDebugLogGoesToStandardError) {
  testing::TemporaryDirectory dir;
  const std::string root = dir.path();
  const std::string schemas = root + "/schemas";
  if (!testing::compileInterfaceSchema(schemas, "s", "'Adwaita'")) {
    GTEST_SKIP() << "glib-compile-schemas is not installed";
  }
  testing::writeDesktopFile(root + "/data/applications/paint.desktop", "Paint", "Icon=paint\n");

  testing::ChildProcess::Options options;
  options.environment = {"HOME=" + root + "/home", "XDG_DATA_HOME=" + root + "/data",
                         "XDG_DATA_DIRS=" + root + "/system", "XDG_CONFIG_HOME=" + root + "/config",
                         "XDG_CURRENT_DESKTOP=GNOME",
                         // GIO logs at debug level which settings backend it chose.
                         "G_MESSAGES_DEBUG=all", "GSETTINGS_BACKEND=memory",
                         "GSETTINGS_SCHEMA_DIR=" + schemas, "DISPLAY="};
  testing::ChildProcess adapter({MAC_ADAPTER_BINARY}, options);
  adapter.write(testing::commandLine("i", "appIcon", R"(,"bundleId":"paint","size":32)"));
  adapter.write(testing::commandLine("p", "ping"));
  adapter.closeStdin();
  const auto exit = adapter.waitForExit();
  EXPECT_EQ(exit.status, 0);
  expectOnlyProtocolLines(exit.out);
  EXPECT_NE(exit.out.find(testing::pong("p")), std::string::npos) << exit.out;
  EXPECT_NE(exit.err.find("[mac-adapter] GLib debug (GLib-GIO): "), std::string::npos) << exit.err;
}

TEST(StandardOutputConversation, ThePipeToTheParentHoldsAListingOfThousandsOfApplications) {
  // A listing of 4,000 bundles is half a megabyte: in a pipe of the default 64 KiB, the answers
  // after it would wait until the parent had read most of it.
  testing::TemporaryDirectory home;
  testing::ChildProcess::Options options;
  options.environment = {"HOME=" + home.path(), "DISPLAY="};
  testing::ChildProcess adapter({MAC_ADAPTER_BINARY}, options);
  ASSERT_EQ(adapter.readLines(1).size(), 1u);
  EXPECT_GE(::fcntl(adapter.stdoutFd(), F_GETPIPE_SZ), 1024 * 1024);
}

}  // namespace
}  // namespace adapter
