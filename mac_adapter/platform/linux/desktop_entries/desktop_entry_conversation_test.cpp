// A whole conversation with the built adapter on a desktop of desktop entries: the list beside a
// bundle, an application installed while it runs, its icon, and a settings pane.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "adapter_core/json_value.h"
#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/platform/linux/bundles/bundle_layout_testing.h"
#include "mac_adapter/platform/linux/desktop_entries/desktop_files_testing.h"
#include "mac_adapter/platform/linux/icons/icon_files_testing.h"
#include "mac_adapter/platform/linux/icons/png_codec.h"
#include "mac_adapter/protocol_lines_testing.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

using testing::writeDesktopFile;

/// One listed application as "bundleId|name|path|browser", for the entries under `prefix`.
std::vector<std::string> listedUnder(const JSONValue& answer, const std::string& prefix) {
  std::vector<std::string> apps;
  const JSONValue* value = answer["value"];
  const JSONValue* list = value != nullptr ? (*value)["apps"] : nullptr;
  // A malformed answer fails the test with its raw line but still returns an empty list, so the
  // caller's own comparison runs as well.
  if (list == nullptr || list->arrayValue() == nullptr) {
    ADD_FAILURE() << answer.protocolLine();
    return apps;
  }
  for (const auto& app : *list->arrayValue()) {
    const std::string path(app["path"]->stringValue().value_or(""));
    // Applications from outside the temporary directory are skipped, so the result does not depend
    // on what the host has installed.
    if (!path.starts_with(prefix)) continue;
    // Cutting the prefix off keeps the random directory out of the expected texts; `root` has no
    // trailing slash, so what remains starts with `/`.
    apps.push_back(std::string(app["bundleId"]->stringValue().value_or("")) + "|" +
                   std::string(app["name"]->stringValue().value_or("")) + "|" +
                   path.substr(prefix.size()) + "|" +
                   (app["isBrowser"]->boolValue().value_or(false) ? "browser" : "-"));
  }
  return apps;
}

TEST(DesktopEntryConversation, EntriesBesideBundlesInstalledWhileRunningDrawnAndSettings) {
  testing::TemporaryDirectory dir;
  const std::string root = dir.path();
  // The bundle has the same identifier as the ID of `org.example.web.desktop` below. The list must
  // hold that identifier once, with the bundle's path and not the name "Web Entry".
  BundleLayout::makeBundle(root + "/home/Applications", "Web.app",
                           "<key>CFBundleIdentifier</key><string>org.example.web</string>");
  const std::string user = root + "/data/applications/";
  const std::string system = root + "/system/applications/";
  writeDesktopFile(system + "org.example.web.desktop", "Web Entry");
  // With `de_DE.UTF-8` the variants tried are `de_DE.UTF-8`, `de_DE`, `de.UTF-8` and then `de`,
  // which finds "Surfen". Both browser types are there, so this one is expected as a browser.
  writeDesktopFile(system + "surf.desktop", "Surf",
                   "Name[de]=Surfen\nMimeType=text/html;x-scheme-handler/https;\n");
  // The subfolder becomes part of the ID, `tools-notes`. Opening https without `text/html` must
  // not make it a browser.
  writeDesktopFile(system + "tools/notes.desktop", "Notes", "MimeType=x-scheme-handler/https;\n");
  writeDesktopFile(system + "helper.desktop", "Helper", "NoDisplay=true\n");
  const std::string marker = root + "/settings-opened";
  // The script needs only a shell builtin and a redirection, since `PATH` below holds nothing but
  // this `bin` folder. The marker file it creates proves that it ran.
  testing::writeExecutable(root + "/bin/xfce4-notifyd-config", ": > " + marker);
  const std::string red = root + "/red.png";
  testing::writeFile(red,
                     testing::textOf(testing::pngOf(testing::solidImage(8, {255, 0, 0, 255}))));

  testing::ChildProcess::Options options;
  // Empty `LC_ALL` and `LC_MESSAGES` count as unset, so `LANG` gives the locale of messages. The
  // data directories point into the temporary tree to keep the host's entries out.
  options.environment = {"HOME=" + root + "/home",
                         "XDG_DATA_HOME=" + root + "/data",
                         "XDG_DATA_DIRS=" + root + "/system",
                         "LC_ALL=",
                         "LC_MESSAGES=",
                         "LANG=de_DE.UTF-8",
                         "XDG_CURRENT_DESKTOP=XFCE",
                         "PATH=" + root + "/bin",
                         "DISPLAY="};
  testing::ChildProcess adapter({MAC_ADAPTER_BINARY}, options);
  // The ready line must be taken off first, or each later answer would be read one line late.
  ASSERT_EQ(adapter.readLines(1).size(), 1u) << "the ready line";
  // Sends one command and reads one line back, so commands never overlap. A missing or unparsable
  // line becomes a default value, which the checks on its members then report.
  const auto answer = [&](const std::string& line) {
    adapter.write(line);
    const auto lines = adapter.readLines(1);
    return lines.empty() ? JSONValue() : JSONValue::parse(lines[0]).value_or(JSONValue());
  };

  // GLib is mapped when the first entry is read, not before.
  const auto glibMapped = [&] {
    return testing::readFile("/proc/" + std::to_string(adapter.pid()) + "/maps")
               .find("libglib-2.0") != std::string::npos;
  };
  EXPECT_FALSE(glibMapped());
  // Comparing the whole list also checks the order, that the `NoDisplay` helper is absent, and
  // that the bundle and the entry sharing its identifier appear once.
  EXPECT_EQ(listedUnder(answer(testing::commandLine("a", "listApps")), root),
            (std::vector<std::string>{
                "tools-notes|Notes|/system/applications/tools/notes.desktop|-",
                "surf|Surfen|/system/applications/surf.desktop|browser",
                "org.example.web|Web|/home/Applications/Web.app|-",
            }));

  EXPECT_TRUE(glibMapped());

  // Installed while the adapter runs, into a folder that did not exist: listed at once.
  writeDesktopFile(user + "paint.desktop", "Paint", "Icon=" + red + "\n");
  const auto after = listedUnder(answer(testing::commandLine("b", "listApps")), root);
  // The three from before and the new one.
  EXPECT_EQ(after.size(), 4u);
  EXPECT_NE(std::find(after.begin(), after.end(), "paint|Paint|/data/applications/paint.desktop|-"),
            after.end());
  // The source picture is 8 pixels wide and 64 are asked for, so the answer has to be drawn at the
  // requested size and not passed through.
  const JSONValue icon =
      answer(testing::commandLine("c", "appIcon", R"(,"bundleId":"paint","size":64)"));
  const JSONValue* value = icon["value"];
  ASSERT_TRUE(value != nullptr && (*value)["pngBase64"] != nullptr) << icon.protocolLine();
  const std::string png = testing::base64Decode(*(*value)["pngBase64"]->stringValue()).value_or("");
  const auto image = PngCodec::decode(testing::bytesOf(png));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 64);
  // The centre is far from the edges, where scaling could blend the red with transparency.
  EXPECT_EQ(testing::pixelAt(*image, 32, 32), (testing::Rgba{255, 0, 0, 255}));

  // XFCE's notifications program is there, its session settings are not.
  const auto opened = [&](const char* pane) {
    const JSONValue result = answer(
        testing::commandLine("s", "openSettings", std::string(R"(,"pane":")") + pane + "\""));
    const JSONValue* value = result["value"];
    const JSONValue* opened = value != nullptr ? (*value)["opened"] : nullptr;
    return opened != nullptr && opened->boolValue() == true;
  };
  EXPECT_TRUE(opened("notifications"));
  EXPECT_FALSE(opened("loginItems"));
  // The answer may arrive before the started program has run, so the marker is polled for up to
  // 500 times 10 ms, about five seconds, and the wait ends as soon as it exists.
  for (int i = 0; i < 500 && !std::filesystem::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(std::filesystem::exists(marker));
  // End of input is what tells the adapter to finish; it must then exit by itself with status 0.
  adapter.closeStdin();
  EXPECT_EQ(adapter.waitForExit().status, 0);
}

}  // namespace
}  // namespace adapter
