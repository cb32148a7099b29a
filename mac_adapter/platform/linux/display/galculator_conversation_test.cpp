// A whole conversation about a real installed GTK application, galculator, on Xvfb with openbox:
// listed from its desktop entry, drawn from its themed icon, activated and hidden by its ID.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "adapter_core/json_value.h"
#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/platform/linux/desktop_entries/desktop_files_testing.h"
#include "mac_adapter/platform/linux/display/x11_server_testing.h"
#include "mac_adapter/platform/linux/icons/icon_files_testing.h"
#include "mac_adapter/platform/linux/icons/png_codec.h"
#include "mac_adapter/protocol_lines_testing.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

using testing::ChildProcess;
using testing::DisplayProbe;
using testing::X11Server;

constexpr const char* galculator = "/usr/bin/galculator";

TEST(GalculatorConversation, ListedDrawnActivatedAndHidden) {
  if (access(galculator, X_OK) != 0) {
    if (X11Server::mustRun()) FAIL() << "galculator must be installed in CI (scripts/install-deps)";
    GTEST_SKIP() << "galculator is not installed (scripts/install-deps installs it)";
  }
  SKIP_UNLESS_X11_SERVER_AVAILABLE();
  testing::TemporaryDirectory dir;
  const std::string root = dir.path();
  // An entry without an icon, to tell the generic icon apart.
  testing::writeDesktopFile(root + "/data/applications/iconless.desktop", "Iconless");
  X11Server server;
  DisplayProbe probe(server.display());

  // GTK on Xvfb: the X11 backend, no accessibility bus, and a private home and settings.
  ChildProcess::Options appOptions;
  appOptions.environment = {server.environment(),
                            "GDK_BACKEND=x11",
                            "NO_AT_BRIDGE=1",
                            "HOME=" + root + "/home",
                            "XDG_CONFIG_HOME=" + root + "/config",
                            "XDG_CACHE_HOME=" + root + "/cache",
                            "XDG_DATA_HOME=" + root + "/data",
                            "XDG_DATA_DIRS=/usr/share",
                            "LANG=C.UTF-8",
                            "LC_ALL="};
  appOptions.discardOutput = true;
  ChildProcess app({galculator}, appOptions);
  std::uint32_t window = 0;
  ASSERT_TRUE(probe.waitFor([&] {
    const auto windows = probe.managedWindows();
    if (windows.empty()) return false;
    window = windows.front();
    return probe.isViewable(window);
  })) << "galculator mapped no window";

  // Another window in front, so that bringing galculator's forward is an activation.
  testing::TestClient other(server, X11Server::testClientPath(), {});
  probe.activate(other.windows()[0]);
  ASSERT_TRUE(probe.waitForActive(other.windows()[0]));

  ChildProcess::Options options;
  options.environment = {server.environment(),
                         "HOME=" + root + "/home",
                         "XDG_DATA_HOME=" + root + "/data",
                         "XDG_DATA_DIRS=/usr/share",
                         "LANG=C.UTF-8",
                         "LC_ALL=",
                         "LC_MESSAGES="};
  ChildProcess adapter({MAC_ADAPTER_BINARY}, options);
  ASSERT_EQ(adapter.readLines(1).size(), 1u) << "the ready line";
  // The answer to `id`, passing over event lines.
  const auto answer = [&](const std::string& id, const std::string& name,
                          const std::string& extra = "") -> JSONValue {
    adapter.write(testing::commandLine(id, name, extra));
    for (int i = 0; i < 20; ++i) {
      const auto lines = adapter.readLines(1);
      if (lines.empty()) break;
      auto message = JSONValue::parse(lines[0]);
      if (message && (*message)["id"] != nullptr && (*message)["id"]->stringValue() == id) {
        return *message;
      }
    }
    return JSONValue();
  };

  // Listed under its desktop file ID with its name.
  const JSONValue apps = answer("a", "listApps");
  std::optional<std::string> listedName;
  ASSERT_TRUE(apps["value"] != nullptr && (*apps["value"])["apps"] != nullptr)
      << apps.protocolLine();
  for (const auto& listed : *(*apps["value"])["apps"]->arrayValue()) {
    if (listed["bundleId"]->stringValue() == "galculator") {
      listedName = std::string(listed["name"]->stringValue().value_or(""));
    }
  }
  EXPECT_EQ(listedName, "Galculator");

  // Drawn from its themed icon at each size, not as the generic icon.
  const auto icon = [&](const std::string& bundleId, int size) -> std::string {
    const JSONValue result = answer(
        "i", "appIcon", R"(,"bundleId":")" + bundleId + R"(","size":)" + std::to_string(size));
    const JSONValue* value = result["value"];
    if (value == nullptr || (*value)["pngBase64"] == nullptr) {
      ADD_FAILURE() << result.protocolLine();
      return "";
    }
    return testing::base64Decode(*(*value)["pngBase64"]->stringValue()).value_or("");
  };
  for (const int size : {16, 64, 1024}) {
    const std::string png = icon("galculator", size);
    const auto image = PngCodec::decode(testing::bytesOf(png));
    ASSERT_TRUE(image) << size;
    EXPECT_EQ(image->width, size);
    EXPECT_EQ(image->height, size);
    EXPECT_NE(png, icon("iconless", size)) << "the generic icon at " << size;
  }

  // Activated: a frontmost event naming its entry and its process.
  probe.activate(window);
  ASSERT_TRUE(probe.waitForActive(window));
  std::optional<JSONValue> front;
  for (int i = 0; i < 10 && !front; ++i) {
    const auto lines = adapter.readLines(1);
    if (lines.empty()) break;
    auto message = JSONValue::parse(lines[0]);
    if (message && (*message)["type"] != nullptr &&
        (*message)["type"]->stringValue() == "frontmost" && (*message)["bundleId"] != nullptr &&
        (*message)["bundleId"]->stringValue() == "galculator") {
      front = *message;
    }
  }
  ASSERT_TRUE(front) << "no frontmost event for galculator";
  EXPECT_EQ((*front)["name"]->stringValue(), "Galculator");
  EXPECT_EQ((*front)["pid"]->intValue(), app.pid());

  // Hidden by its desktop file ID: the window iconified.
  const JSONValue hidden = answer("h", "hide", R"(,"bundleId":"galculator")");
  ASSERT_TRUE(hidden["value"] != nullptr) << hidden.protocolLine();
  EXPECT_EQ((*hidden["value"])["hidden"]->boolValue(), true) << hidden.protocolLine();
  EXPECT_EQ((*hidden["value"])["running"]->boolValue(), true);
  EXPECT_TRUE(probe.waitFor([&] { return probe.isIconic(window); }));
}

}  // namespace
}  // namespace adapter
