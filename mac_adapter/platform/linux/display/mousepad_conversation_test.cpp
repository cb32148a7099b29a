// A whole conversation about a second real GTK application, Mousepad, on Xvfb with openbox: two
// desktop entries run its program (the editor and its settings dialog), and every window of it,
// the preferences dialog too, is named after the editor's entry by events, frontmost and hide.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "adapter_core/json_value.h"
#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/platform/linux/display/x11_server_testing.h"
#include "mac_adapter/protocol_lines_testing.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

using testing::ChildProcess;
using testing::DisplayProbe;
using testing::X11Server;

constexpr const char* mousepad = "/usr/bin/mousepad";
constexpr const char* editorId = "org.xfce.mousepad";
constexpr const char* settingsId = "org.xfce.mousepad-settings";

TEST(MousepadConversation, TheEditorAndItsDialogAreNamedAfterTheEditorsEntry) {
  if (access(mousepad, X_OK) != 0) {
    if (X11Server::mustRun()) FAIL() << "mousepad must be installed in CI (scripts/install-deps)";
    GTEST_SKIP() << "mousepad is not installed (scripts/install-deps installs it)";
  }
  SKIP_UNLESS_X11_SERVER_AVAILABLE();
  testing::TemporaryDirectory dir;
  const std::string root = dir.path();
  X11Server server;
  DisplayProbe probe(server.display());

  // GTK on Xvfb without a session bus: each mousepad is a process of its own, the second one
  // showing only the preferences dialog.
  ChildProcess::Options appOptions;
  appOptions.environment = {server.environment(),
                            "GDK_BACKEND=x11",
                            "NO_AT_BRIDGE=1",
                            "GSETTINGS_BACKEND=memory",
                            "DBUS_SESSION_BUS_ADDRESS=disabled:",
                            "HOME=" + root + "/home",
                            "XDG_CONFIG_HOME=" + root + "/config",
                            "XDG_CACHE_HOME=" + root + "/cache",
                            "XDG_DATA_HOME=" + root + "/data",
                            "XDG_DATA_DIRS=/usr/share",
                            "LANG=C.UTF-8",
                            "LC_ALL="};
  appOptions.discardOutput = true;
  // The first viewable managed window that is not `known`.
  const auto newWindow = [&](std::optional<std::uint32_t> known) -> std::optional<std::uint32_t> {
    std::optional<std::uint32_t> found;
    probe.waitFor([&] {
      for (const auto window : probe.managedWindows()) {
        if (window != known && probe.isViewable(window)) found = window;
      }
      return found.has_value();
    });
    return found;
  };
  ChildProcess editor({mousepad}, appOptions);
  const auto editorWindow = newWindow(std::nullopt);
  ASSERT_TRUE(editorWindow) << "mousepad mapped no editor window";
  ChildProcess dialog({mousepad, "--preferences"}, appOptions);
  const auto dialogWindow = newWindow(editorWindow);
  ASSERT_TRUE(dialogWindow) << "mousepad --preferences mapped no dialog";

  // Another window in front, so that bringing mousepad's forward is an activation.
  testing::TestClient other(server, X11Server::testClientPath(), {});
  probe.activate(other.windows()[0]);
  ASSERT_TRUE(probe.waitForActive(other.windows()[0]));

  ChildProcess::Options options;
  options.environment = {server.environment(),
                         "HOME=" + root + "/home",
                         "XDG_DATA_HOME=" + root + "/data",
                         "XDG_DATA_DIRS=/usr/share",
                         "XDG_CURRENT_DESKTOP=XFCE",
                         "LANG=C.UTF-8",
                         "LC_ALL=",
                         "LC_MESSAGES="};
  ChildProcess adapter({MAC_ADAPTER_BINARY}, options);
  ASSERT_EQ(adapter.readLines(1).size(), 1u) << "the ready line";
  // The answer to `id`, passing over event lines, which it collects in `events`.
  std::vector<JSONValue> events;
  const auto answer = [&](const std::string& id, const std::string& name,
                          const std::string& extra = "") -> JSONValue {
    adapter.write(testing::commandLine(id, name, extra));
    for (int i = 0; i < 20; ++i) {
      const auto lines = adapter.readLines(1);
      if (lines.empty()) break;
      auto message = JSONValue::parse(lines[0]);
      if (!message) continue;
      if ((*message)["id"] != nullptr && (*message)["id"]->stringValue() == id) return *message;
      events.push_back(*message);
    }
    return JSONValue();
  };
  // The frontmost event naming process `pid`, read after those seen so far.
  const auto eventFor = [&](std::int64_t pid) -> std::optional<JSONValue> {
    for (int i = 0; i < 10; ++i) {
      for (const auto& event : events) {
        if (event["pid"] != nullptr && event["pid"]->intValue() == pid) return event;
      }
      const auto lines = adapter.readLines(1, std::chrono::seconds(5));
      if (lines.empty()) break;
      if (auto message = JSONValue::parse(lines[0])) events.push_back(*message);
    }
    return std::nullopt;
  };
  using Named = std::pair<std::string, std::string>;
  const auto named = [](const JSONValue& message) -> Named {
    const JSONValue* id = message["bundleId"];
    const JSONValue* name = message["name"];
    return {std::string(id != nullptr ? id->stringValue().value_or("") : ""),
            std::string(name != nullptr ? name->stringValue().value_or("") : "")};
  };
  const Named editorNamed{editorId, "Mousepad"};

  // Both entries listed, each under its own name.
  const JSONValue apps = answer("a", "listApps");
  ASSERT_TRUE(apps["value"] != nullptr && (*apps["value"])["apps"] != nullptr)
      << apps.protocolLine();
  std::vector<Named> listed;
  for (const auto& app : *(*apps["value"])["apps"]->arrayValue()) {
    const auto id = app["bundleId"]->stringValue();
    if (id == editorId || id == settingsId) listed.push_back(named(app));
  }
  EXPECT_EQ(listed, (std::vector<Named>{editorNamed, {settingsId, "Text Editor Settings"}}));

  // Each window in front, the dialog too, is the editor's, and frontmost says what the event
  // said.
  for (const auto& [window, pid] :
       {std::pair{*editorWindow, editor.pid()}, std::pair{*dialogWindow, dialog.pid()}}) {
    events.clear();
    probe.activate(window);
    ASSERT_TRUE(probe.waitForActive(window));
    const auto event = eventFor(pid);
    ASSERT_TRUE(event) << "no frontmost event for process " << pid;
    EXPECT_EQ(named(*event), editorNamed) << event->protocolLine();
    const JSONValue front = answer("f", "frontmost");
    ASSERT_TRUE(front["value"] != nullptr) << front.protocolLine();
    EXPECT_EQ(named(*front["value"]), named(*event)) << front.protocolLine();
    EXPECT_EQ((*front["value"])["pid"]->intValue(), pid);
  }

  // Hiding the editor's ID hides both processes; no window is the settings entry's.
  const JSONValue hidden = answer("h", "hide", R"(,"bundleId":")" + std::string(editorId) + "\"");
  ASSERT_TRUE(hidden["value"] != nullptr) << hidden.protocolLine();
  EXPECT_EQ((*hidden["value"])["hidden"]->boolValue(), true) << hidden.protocolLine();
  EXPECT_EQ((*hidden["value"])["running"]->boolValue(), true);
  EXPECT_TRUE(probe.waitFor([&] { return probe.isIconic(*editorWindow); }));
  EXPECT_TRUE(probe.waitFor([&] { return probe.isIconic(*dialogWindow); }));
  const JSONValue settings =
      answer("s", "hide", R"(,"bundleId":")" + std::string(settingsId) + "\"");
  ASSERT_TRUE(settings["value"] != nullptr) << settings.protocolLine();
  EXPECT_EQ((*settings["value"])["running"]->boolValue(), false) << settings.protocolLine();
}

}  // namespace
}  // namespace adapter
