// A conversation with the built adapter while desktop entries name files on a file system that
// never answers: programs, a linked entry, a linked mimeapps.list and icons.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "adapter_core/json_value.h"
#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/platform/linux/desktop_entries/desktop_files_testing.h"
#include "mac_adapter/platform/linux/icons/icon_files_testing.h"
#include "mac_adapter/platform/linux/icons/png_codec.h"
#include "mac_adapter/platform/linux/stalled_root_testing.h"
#include "mac_adapter/protocol_lines_testing.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::writeDesktopFile;

/// The IDs of the listed desktop entries under `prefix`, in listing order.
std::vector<std::string> entriesUnder(const JSONValue& answer, const std::string& prefix) {
  std::vector<std::string> ids;
  const JSONValue* value = answer["value"];
  const JSONValue* list = value != nullptr ? (*value)["apps"] : nullptr;
  if (list == nullptr || list->arrayValue() == nullptr) {
    ADD_FAILURE() << answer.protocolLine();
    return ids;
  }
  for (const auto& app : *list->arrayValue()) {
    if (!std::string(app["path"]->stringValue().value_or("")).starts_with(prefix)) continue;
    ids.emplace_back(app["bundleId"]->stringValue().value_or(""));
  }
  return ids;
}

/// The centre pixel of the icon an appIcon answer carries.
std::optional<testing::Rgba> centreOf(const JSONValue& answer) {
  const JSONValue* value = answer["value"];
  const JSONValue* png = value != nullptr ? (*value)["pngBase64"] : nullptr;
  if (png == nullptr || !png->stringValue()) return std::nullopt;
  const auto image =
      PngCodec::decode(testing::bytesOf(testing::base64Decode(*png->stringValue()).value_or("")));
  if (!image) return std::nullopt;
  return testing::pixelAt(*image, image->width / 2, image->height / 2);
}

std::string idOf(const JSONValue& answer) {
  const JSONValue* id = answer["id"];
  return id != nullptr ? std::string(id->stringValue().value_or("")) : std::string();
}

long long millisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(StalledPathConversation, EntriesNamingFilesThatNeverAnswerAreLeftOutAndHoldUpNothingElse) {
  // Two roots, so that the icon's file is not late already because the programs' was.
  testing::StalledRoot entriesRoot;
  if (!entriesRoot.skipReason().empty()) GTEST_SKIP() << entriesRoot.skipReason();
  testing::StalledRoot iconRoot;
  if (!iconRoot.skipReason().empty()) GTEST_SKIP() << iconRoot.skipReason();
  const std::string stalled = entriesRoot.path();

  testing::TemporaryDirectory dir;
  const std::string root = dir.path();
  const std::string system = root + "/system/applications/";
  const std::string red = root + "/red.png";
  testing::writeFile(red,
                     testing::textOf(testing::pngOf(testing::solidImage(8, {255, 0, 0, 255}))));
  writeDesktopFile(system + "plain.desktop", "Plain", "Icon=" + red + "\n");
  writeDesktopFile(system + "pictured.desktop", "Pictured", "Icon=" + iconRoot.path() + "\n");
  writeDesktopFile(system + "tried.desktop", "Tried", "TryExec=" + stalled + "\n");
  writeDesktopFile(system + "started.desktop", "Started", "Exec=" + stalled + " %U\n");
  ASSERT_EQ(symlink(stalled.c_str(), (system + "linked.desktop").c_str()), 0);
  testing::makeDirectories(root + "/config");
  ASSERT_EQ(symlink(stalled.c_str(), (root + "/config/mimeapps.list").c_str()), 0);
  ASSERT_EQ(symlink(stalled.c_str(), (system + "mimeapps.list").c_str()), 0);

  testing::ChildProcess::Options options;
  options.environment = {"HOME=" + root + "/home",
                         "XDG_DATA_HOME=" + root + "/data",
                         "XDG_DATA_DIRS=" + root + "/system",
                         "XDG_CONFIG_HOME=" + root + "/config",
                         "XDG_CONFIG_DIRS=" + root + "/etc",
                         "PATH=" + root + "/bin",
                         "DISPLAY="};
  testing::ChildProcess adapter({MAC_ADAPTER_BINARY}, options);
  ASSERT_EQ(adapter.readLines(1).size(), 1u) << "the ready line";
  // Generous for a busy machine, and far below the for ever of a look-up with no deadline.
  const auto answers = [&](std::size_t count) {
    std::vector<JSONValue> parsed;
    for (const auto& line : adapter.readLines(count, 15s)) {
      parsed.push_back(JSONValue::parse(line).value_or(JSONValue()));
    }
    return parsed;
  };

  auto started = Clock::now();
  adapter.write(testing::commandLine("a", "listApps"));
  auto lines = answers(1);
  const auto firstListing = millisecondsSince(started);
  ASSERT_EQ(lines.size(), 1u) << "listApps answered";
  EXPECT_EQ(entriesUnder(lines[0], root), (std::vector<std::string>{"pictured", "plain"}));

  started = Clock::now();
  adapter.write(testing::commandLine("b", "listApps"));
  lines = answers(1);
  const auto secondListing = millisecondsSince(started);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(entriesUnder(lines[0], root), (std::vector<std::string>{"pictured", "plain"}));

  // The icon whose file does not answer holds up only its own answer, which is the generic
  // icon once its look-up is given up on; the other application's icon and a ping come first.
  started = Clock::now();
  adapter.write(testing::commandLine("i", "appIcon", R"(,"bundleId":"pictured","size":32)"));
  usleep(200'000);
  adapter.write(testing::commandLine("j", "appIcon", R"(,"bundleId":"plain","size":32)") +
                testing::commandLine("p", "ping"));
  lines = answers(3);
  ASSERT_EQ(lines.size(), 3u) << "both icons and the ping answered";
  std::map<std::string, std::size_t> order;
  for (std::size_t i = 0; i < lines.size(); ++i) order[idOf(lines[i])] = i;
  const auto stalledIcon = millisecondsSince(started);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_LT(order["j"], order["i"]) << "the other application's icon waited for nothing";
  EXPECT_LT(order["p"], order["i"]);
  EXPECT_EQ(centreOf(lines[order["j"]]), (testing::Rgba{255, 0, 0, 255}));
  EXPECT_TRUE(centreOf(lines[order["i"]])) << "the generic icon";

  started = Clock::now();
  adapter.write(testing::commandLine("k", "appIcon", R"(,"bundleId":"pictured","size":32)") +
                testing::commandLine("h", "hide", R"(,"bundleId":"plain")"));
  lines = answers(2);
  const auto again = millisecondsSince(started);
  ASSERT_EQ(lines.size(), 2u) << "the icon asked again and hide answered";

  adapter.closeStdin();
  const auto exit = adapter.waitForExit();
  EXPECT_EQ(exit.status, 0);
  std::size_t given = 0;
  for (const auto& line : testing::splitLines(exit.err)) {
    if (line.find("gave up on") != std::string::npos) ++given;
  }
  EXPECT_EQ(given, 2u) << "one diagnostic for each path that does not answer:\n" << exit.err;
  std::cout << "first listApps " << firstListing << " ms, second " << secondListing
            << " ms; appIcon of the stalled icon with another's behind it " << stalledIcon
            << " ms; asked again with hide " << again << " ms\n";
}

}  // namespace
}  // namespace adapter
