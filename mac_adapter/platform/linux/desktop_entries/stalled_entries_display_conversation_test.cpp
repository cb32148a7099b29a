// A conversation with the built adapter on a test display while a desktop entry names a program
// on a file system that never answers: windows are still named after entries, and hide answers.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "adapter_core/json_value.h"
#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/platform/linux/desktop_entries/desktop_files_testing.h"
#include "mac_adapter/platform/linux/display/x11_server_testing.h"
#include "mac_adapter/platform/linux/stalled_root_testing.h"
#include "mac_adapter/protocol_lines_testing.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

using namespace std::chrono_literals;
using testing::writeDesktopFile;

/// The first of the adapter's next lines for which `wanted` holds, read for at most 15 s
/// (generous for a busy machine, far below the for ever of a look-up without a deadline).
std::optional<JSONValue> awaitLine(testing::ChildProcess& adapter,
                                   const std::function<bool(const JSONValue&)>& wanted) {
  const auto until = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < until) {
    const auto lines = adapter.readLines(1, 1s);
    if (lines.empty()) continue;
    if (auto message = JSONValue::parse(lines[0]); message && wanted(*message)) return message;
  }
  return std::nullopt;
}

bool isAnswer(const JSONValue& message, const char* id) {
  return message["id"] != nullptr && message["id"]->stringValue() == id;
}

TEST(StalledEntriesDisplayConversation, WindowsAreNamedAndHiddenWhileAnEntryNamesAStalledProgram) {
  SKIP_UNLESS_X11_SERVER_AVAILABLE();
  testing::StalledRoot stalled;
  if (!stalled.skipReason().empty()) GTEST_SKIP() << stalled.skipReason();
  testing::X11Server server;
  testing::DisplayProbe probe(server.display());

  testing::TemporaryDirectory dir;
  const std::string root = dir.path();
  const std::string system = root + "/system/applications/";
  writeDesktopFile(system + "viewer.desktop", "Viewer", "StartupWMClass=Viewer\n");
  writeDesktopFile(system + "tried.desktop", "Tried", "TryExec=" + stalled.path() + "\n");
  writeDesktopFile(system + "started.desktop", "Started", "Exec=" + stalled.path() + "\n");
  testing::TestClient::Options options;
  options.className = "Viewer";
  testing::TestClient viewer(server, testing::X11Server::testClientPath(), options);
  probe.activate(viewer.windows()[0]);
  ASSERT_TRUE(probe.waitForActive(viewer.windows()[0]));

  testing::ChildProcess::Options adapterOptions;
  adapterOptions.environment = {server.environment(), "HOME=" + root + "/home",
                                "XDG_DATA_HOME=" + root + "/data",
                                "XDG_DATA_DIRS=" + root + "/system", "PATH=" + root + "/bin"};
  testing::ChildProcess adapter({MAC_ADAPTER_BINARY}, adapterOptions);
  ASSERT_EQ(adapter.readLines(1).size(), 1u) << "the ready line";

  // The window in front is named after its entry, at once or by a later event.
  const auto named = awaitLine(adapter, [](const JSONValue& message) {
    return message["type"] != nullptr && message["type"]->stringValue() == "frontmost" &&
           message["bundleId"] != nullptr && message["bundleId"]->stringValue() == "viewer";
  });
  EXPECT_TRUE(named) << "the window named after viewer.desktop";

  adapter.write(testing::commandLine("h", "hide", R"(,"bundleId":"viewer")"));
  const auto hidden = awaitLine(adapter, [](const JSONValue& m) { return isAnswer(m, "h"); });
  ASSERT_TRUE(hidden) << "hide answered";
  const JSONValue* value = (*hidden)["value"];
  ASSERT_TRUE(value != nullptr && (*value)["running"] != nullptr) << hidden->protocolLine();
  EXPECT_EQ((*value)["running"]->boolValue(), true) << hidden->protocolLine();

  adapter.write(testing::commandLine("a", "listApps"));
  const auto listed = awaitLine(adapter, [](const JSONValue& m) { return isAnswer(m, "a"); });
  ASSERT_TRUE(listed) << "listApps answered";
  const std::string line = listed->protocolLine();
  EXPECT_NE(line.find("\"bundleId\":\"viewer\""), std::string::npos) << line;
  EXPECT_EQ(line.find("\"bundleId\":\"tried\""), std::string::npos) << line;
  EXPECT_EQ(line.find("\"bundleId\":\"started\""), std::string::npos) << line;
  adapter.closeStdin();
  EXPECT_EQ(adapter.waitForExit().status, 0);
}

}  // namespace
}  // namespace adapter
