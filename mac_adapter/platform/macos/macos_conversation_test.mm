// Conversations with the built executable on a real Mac: what the adapter reports agrees
// with what the system's own tools and AppKit say.
#import <AppKit/AppKit.h>
#include <CoreGraphics/CoreGraphics.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "adapter_core/json_value.h"
#include "mac_adapter/child_process_testing.h"

namespace adapter {
namespace {

using testing::ChildProcess;

const std::string adapterBinary = MAC_ADAPTER_BINARY;

/// What `command` prints on standard output, without the final line feed.
std::string outputOf(const std::string& command) {
  std::string output;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ::pclose(pipe);
  }
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

/// The first line of a fresh adapter's output, read while its input is still open.
std::string readyLine() {
  ChildProcess child({adapterBinary});
  auto lines = child.readLines(1);
  return lines.empty() ? "" : lines[0];
}

/// The value of the answer to `command`, sent to a fresh adapter whose standard input stays
/// open until the answer is in (a slow listing would otherwise meet the exit deadline).
/// Events before the answer are skipped.
JSONValue valueOf(const std::string& command) {
  ChildProcess child({adapterBinary});
  child.write(R"({"type":"command","id":"mac",)" + command + "}\n");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    auto lines = child.readLines(1, std::chrono::seconds(60));
    if (lines.empty()) break;
    auto message = JSONValue::parse(lines[0]);
    if (!message || !(*message)["id"]) continue;
    EXPECT_TRUE((*message)["ok"] && (*message)["ok"]->boolValue() == true) << lines[0];
    return (*message)["value"] ? *(*message)["value"] : JSONValue();
  }
  ADD_FAILURE() << "no answer to " << command;
  return JSONValue();
}

std::string text(const JSONValue* value) {
  return value && value->stringValue() ? std::string(*value->stringValue()) : "<not text>";
}

/// Whether this process belongs to a window-server session (a logged-in user's graphical
/// session). Without one no application is shown, brought forward or hidden, Finder does not
/// run and AppKit draws no icons.
bool inWindowServerSession() { return CFBridgingRelease(CGSessionCopyCurrentDictionary()) != nil; }

/// Skips the running case, with `reason` after the common one, when this process has no
/// window-server session: every case that needs one uses this check, so none passes unseen.
#define SKIP_WITHOUT_WINDOW_SERVER(reason) \
  if (inWindowServerSession()) {           \
  } else                                   \
    GTEST_SKIP() << "this runner has no window-server session, which this case needs: " << (reason)

/// The pid of the running process named exactly `name` (no quote in it); 0 when there is none.
std::int64_t pidOf(const std::string& name) {
  const std::string pids = outputOf("pgrep -x '" + name + "'");
  return pids.empty() ? 0 : std::stoll(pids.substr(0, pids.find('\n')));
}

/// Ends the process named `name`, if one runs, and waits (at most 10 s) until it is gone.
void quit(const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (const std::int64_t pid = pidOf(name)) {
    if (std::chrono::steady_clock::now() > deadline) break;
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

/// Runs `openCommand` and waits (at most 30 s) until the application it starts, whose process
/// is named `name`, has finished launching. Its pid; 0 when it did not start.
std::int64_t launch(const std::string& openCommand, const std::string& name) {
  if (std::system(openCommand.c_str()) != 0) return 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    @autoreleasepool {
      if (const std::int64_t pid = pidOf(name)) {
        NSRunningApplication* app =
            [NSRunningApplication runningApplicationWithProcessIdentifier:static_cast<pid_t>(pid)];
        if (app.finishedLaunching) return pid;
      }
      // NSRunningApplication's properties change only while this thread's run loop turns, so
      // the wait turns it; a run loop with no source returns at once, and then a sleep waits.
      NSDate* step = [NSDate dateWithTimeIntervalSinceNow:0.05];
      if (![[NSRunLoop currentRunLoop] runMode:NSDefaultRunLoopMode beforeDate:step]) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  }
  return pidOf(name);
}

/// An application, by process name, as a test starts it, quit when the test ends. One that ran
/// before holds someone's work: the test is skipped (saying so) rather than touching it.
struct OwnApplication {
  explicit OwnApplication(std::string processName)
      : name(std::move(processName)), ranBefore(pidOf(name) != 0) {}
  ~OwnApplication() {
    if (!ranBefore) quit(name);
  }
  OwnApplication(const OwnApplication&) = delete;
  OwnApplication& operator=(const OwnApplication&) = delete;

  /// Why the test is skipped when the application ran before.
  std::string runsAlready() const {
    return name + " runs already; this case starts and quits its own";
  }

  const std::string name;
  const bool ranBefore;
};

/// The bundle identifier and pid of a frontmost event line; nothing for any other line.
std::optional<std::pair<std::string, std::int64_t>> frontmostEvent(const std::string& line) {
  auto message = JSONValue::parse(line);
  if (!message || (*message)["id"] || text((*message)["type"]) != "frontmost") return std::nullopt;
  const JSONValue* pid = (*message)["pid"];
  return std::pair(text((*message)["bundleId"]), pid && pid->intValue() ? *pid->intValue() : 0);
}

TEST(MacConversation, TheReadyLineCarriesTheSystemVersion) {
  // sw_vers leaves out a patch number of 0 ("15.0"); the ready line always has three.
  std::string version = outputOf("sw_vers -productVersion");
  ASSERT_FALSE(version.empty());
  if (std::count(version.begin(), version.end(), '.') == 1) version += ".0";
  EXPECT_EQ(readyLine(),
            R"({"os":"macos","osVersion":")" + version + R"(","protocol":1,"type":"ready"})");
}

TEST(MacConversation, TheMachineIdIsTheRegistrysPlatformUUID) {
  const std::string registry = outputOf("ioreg -rd1 -c IOPlatformExpertDevice");
  const std::string key = "\"IOPlatformUUID\" = \"";
  const auto at = registry.find(key);
  ASSERT_NE(at, std::string::npos) << registry;
  const auto begin = at + key.size();
  const std::string uuid = registry.substr(begin, registry.find('"', begin) - begin);
  ASSERT_FALSE(uuid.empty());
  EXPECT_EQ(text(valueOf(R"("command":"machineId")")["machineId"]), uuid);
}

TEST(MacConversation, TheApplicationListHoldsFinderAndNoIdentifierTwice) {
  // Finder's bundle is in none of the folders the listing scans: it is listed as a running
  // application, and it runs only in a window-server session.
  SKIP_WITHOUT_WINDOW_SERVER("Finder runs only in one");
  const JSONValue value = valueOf(R"("command":"listApps")");
  const JSONValue::Array* apps = value["apps"] ? value["apps"]->arrayValue() : nullptr;
  ASSERT_NE(apps, nullptr);
  std::multiset<std::string> identifiers;
  for (const auto& app : *apps) identifiers.insert(text(app["bundleId"]));
  EXPECT_EQ(identifiers.count("com.apple.finder"), 1u);
  EXPECT_EQ(std::set<std::string>(identifiers.begin(), identifiers.end()).size(),
            identifiers.size())
      << "an identifier is listed twice";
}

TEST(MacConversation, FindersIconsAreRGBAPNGsOfTheAskedSize) {
  SKIP_WITHOUT_WINDOW_SERVER("AppKit draws application icons only in one");
  const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  for (const std::int64_t size : {1, 64, 1024}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const JSONValue value = valueOf(R"("command":"appIcon","bundleId":"com.apple.finder","size":)" +
                                    std::to_string(size));
    const std::string base64 = text(value["pngBase64"]);
    NSData* png =
        [[NSData alloc] initWithBase64EncodedString:[NSString stringWithUTF8String:base64.c_str()]
                                            options:0];
    ASSERT_TRUE(png != nil) << "not Base64: " << base64.substr(0, 80);
    ASSERT_GE(png.length, sizeof signature);
    EXPECT_EQ(std::memcmp(png.bytes, signature, sizeof signature), 0) << "not a PNG file";
    NSBitmapImageRep* decoded = [NSBitmapImageRep imageRepWithData:png];
    ASSERT_TRUE(decoded != nil) << "AppKit cannot decode it";
    EXPECT_EQ(decoded.pixelsWide, size);
    EXPECT_EQ(decoded.pixelsHigh, size);
    EXPECT_EQ(decoded.bitsPerSample, 8);
    EXPECT_EQ(decoded.samplesPerPixel, 4);
    EXPECT_TRUE(decoded.hasAlpha);
  }
}

TEST(MacConversation, FrontmostAnswersTheApplicationInFront) {
  SKIP_WITHOUT_WINDOW_SERVER("only in one is an application in front");
  const JSONValue value = valueOf(R"("command":"frontmost")");
  ASSERT_NE(value.objectValue(), nullptr) << "no application is in front";
  EXPECT_EQ(text(value["type"]), "frontmost");
  ASSERT_TRUE(value["pid"] && value["pid"]->intValue());
  EXPECT_GT(*value["pid"]->intValue(), 0);
  ASSERT_TRUE(value["atMs"] && value["atMs"]->intValue());
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  EXPECT_LE(std::abs(*value["atMs"]->intValue() - now), 60'000);
}

// The adapter never runs NSApplication's event loop; hiding must still be seen as done.
TEST(MacConversation, HidingTextEditInTheBackgroundHidesItAndLeavesItRunning) {
  SKIP_WITHOUT_WINDOW_SERVER("only in one is an application shown and hidden");
  OwnApplication textEdit("TextEdit");
  if (textEdit.ranBefore) GTEST_SKIP() << textEdit.runsAlready();
  ASSERT_GT(launch("open -g -a TextEdit", "TextEdit"), 0) << "TextEdit did not start";
  const JSONValue value = valueOf(R"("command":"hide","bundleId":"com.apple.TextEdit")");
  const JSONValue expected(JSONValue::Object{{"hidden", true}, {"running", true}});
  EXPECT_EQ(value, expected) << value.protocolLine();
}

// The adapter never runs NSApplication's event loop; the workspace's activation notifications
// must still reach it, one event per activation.
TEST(MacConversation, BringingTwoApplicationsForwardInTurnGivesOneEventNamingEach) {
  SKIP_WITHOUT_WINDOW_SERVER("only in one is an application brought forward");
  OwnApplication textEdit("TextEdit");
  if (textEdit.ranBefore) GTEST_SKIP() << textEdit.runsAlready();
  ChildProcess adapter({adapterBinary});
  ASSERT_EQ(adapter.readLines(1).size(), 1u) << "no ready line";
  // The start-up event, when an application is in front, is not one of these.
  adapter.readLines(1, std::chrono::seconds(2));

  struct Step {
    std::string open;
    std::string process;
    std::string bundleId;
  };
  const std::vector<Step> steps = {{"open -a TextEdit", "TextEdit", "com.apple.TextEdit"},
                                   {"open -a Finder", "Finder", "com.apple.finder"}};
  std::map<std::string, int> events;
  auto count = [&](const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
      if (auto event = frontmostEvent(line)) ++events[event->first];
    }
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.open);
    ASSERT_EQ(std::system(step.open.c_str()), 0);
    std::optional<std::pair<std::string, std::int64_t>> found;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!found && std::chrono::steady_clock::now() < deadline) {
      const auto lines = adapter.readLines(1, std::chrono::seconds(1));
      count(lines);
      for (const auto& line : lines) {
        if (auto event = frontmostEvent(line); event && event->first == step.bundleId)
          found = event;
      }
    }
    ASSERT_TRUE(found.has_value()) << "no frontmost event naming " << step.bundleId;
    EXPECT_EQ(found->second, pidOf(step.process));
  }
  // A second event for the same activation would come soon after the first.
  count(adapter.readLines(100, std::chrono::seconds(1)));
  EXPECT_EQ(events["com.apple.TextEdit"], 1);
  EXPECT_EQ(events["com.apple.finder"], 1);
}

// The adapter is never active, so since macOS 14 it cannot hand activation on; it asks the
// system to open the pane activating System Settings, and answers only once the system reports
// that it opened it.
TEST(MacConversation, OpeningASettingsPaneAnswersOnceSystemSettingsRuns) {
  SKIP_WITHOUT_WINDOW_SERVER("only in one is an application opened");
  OwnApplication settings("System Settings");
  if (settings.ranBefore) GTEST_SKIP() << settings.runsAlready();
  const JSONValue value = valueOf(R"("command":"openSettings","pane":"notifications")");
  EXPECT_EQ(value, JSONValue(JSONValue::Object{{"opened", true}})) << value.protocolLine();
  EXPECT_NE(pidOf("System Settings"), 0) << "the answer came before System Settings ran";
}

TEST(MacConversation, ExchangeSwapsTwoBundlesWholeAndBack) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("mac-exchange-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  auto contents = [&](const std::string& app) { return dir / (app + ".app/Contents"); };
  for (const std::string app : {"Old", "New"}) {
    fs::create_directories(contents(app) / "MacOS");
    std::ofstream(contents(app) / "Info.plist") << app;
    std::ofstream(contents(app) / "MacOS" / "tool") << app;
  }
  auto read = [](const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto exchange = [&] {
    ChildProcess child(
        {adapterBinary, "exchange", contents("Old").string(), contents("New").string()});
    return child.waitForExit();
  };

  auto exit = exchange();
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(exit.out, "exchanged\n") << exit.err;
  EXPECT_EQ(read(contents("Old") / "Info.plist"), "New");
  EXPECT_EQ(read(contents("Old") / "MacOS" / "tool"), "New");
  EXPECT_EQ(read(contents("New") / "MacOS" / "tool"), "Old");

  exit = exchange();
  EXPECT_EQ(exit.out, "exchanged\n") << exit.err;
  EXPECT_EQ(read(contents("Old") / "MacOS" / "tool"), "Old");
  fs::remove_all(dir);
}

// One adapter lists two bundles, an exchange swaps their Contents, and the same adapter lists
// again: each bundle is named by the Info.plist it holds now, not by one read before. A
// wrapped iPhone application beside them is named by its wrapped bundle's Info.plist.
TEST(MacConversation, ListingAfterAnExchangeNamesEachBundleByItsNewInfoPlist) {
  namespace fs = std::filesystem;
  const std::string folder = "mac-relist-" + std::to_string(::getpid());
  const fs::path home = fs::temp_directory_path() / folder;
  fs::remove_all(home);
  const std::map<std::string, std::string> identifiers = {{"Old.app", "org.mac-adapter.test.old"},
                                                          {"New.app", "org.mac-adapter.test.new"}};
  for (const auto& [name, identifier] : identifiers) {
    fs::create_directories(home / "Applications" / name / "Contents");
    std::ofstream(home / "Applications" / name / "Contents" / "Info.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?>)"
           R"(<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>)"
        << identifier << "</string></dict></plist>\n";
  }
  // Beside them the wrapper of an iPhone application: no Contents, its Info.plist at the root
  // of the iOS bundle that WrappedBundle leads to.
  const fs::path phone = home / "Applications" / "Phone.app";
  fs::create_directories(phone / "Wrapper" / "Phone.app");
  std::ofstream(phone / "Wrapper" / "Phone.app" / "Info.plist")
      << R"(<?xml version="1.0" encoding="UTF-8"?>)"
         R"(<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>)"
         "org.mac-adapter.test.phone</string></dict></plist>\n";
  fs::create_directory_symlink("Wrapper/Phone.app", phone / "WrappedBundle");
  ChildProcess::Options options;
  // The home folder's Applications is one of the folders listed; Core Foundation takes the
  // home from CFFIXED_USER_HOME before the user database.
  options.environment = {"HOME=" + home.string(), "CFFIXED_USER_HOME=" + home.string()};
  ChildProcess adapter({adapterBinary}, options);
  ASSERT_EQ(adapter.readLines(1).size(), 1u) << "no ready line";

  // The identifier listed for each bundle of the temporary home, by bundle name.
  auto listed = [&](const std::string& id) {
    std::map<std::string, std::string> found;
    adapter.write(R"({"type":"command","id":")" + id + R"(","command":"listApps"})" "\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      const auto lines = adapter.readLines(1, std::chrono::seconds(60));
      if (lines.empty()) break;
      auto message = JSONValue::parse(lines[0]);
      if (!message || text((*message)["id"]) != id) continue;
      const JSONValue* value = (*message)["value"];
      const JSONValue* apps = value ? (*value)["apps"] : nullptr;
      if (apps == nullptr || apps->arrayValue() == nullptr) {
        ADD_FAILURE() << lines[0];
        break;
      }
      for (const auto& app : *apps->arrayValue()) {
        const std::string path = text(app["path"]);
        if (path.find(folder) != std::string::npos) {
          found[fs::path(path).filename().string()] = text(app["bundleId"]);
        }
      }
      break;
    }
    return found;
  };

  auto withPhone = [](std::map<std::string, std::string> found) {
    found.emplace("Phone.app", "org.mac-adapter.test.phone");
    return found;
  };
  EXPECT_EQ(listed("before"), withPhone(identifiers));
  ChildProcess exchange({adapterBinary, "exchange", (home / "Applications/Old.app/Contents").string(),
                         (home / "Applications/New.app/Contents").string()});
  const auto exit = exchange.waitForExit();
  ASSERT_EQ(exit.out, "exchanged\n") << exit.err;
  const std::map<std::string, std::string> swapped = {
      {"Old.app", identifiers.at("New.app")}, {"New.app", identifiers.at("Old.app")}};
  EXPECT_EQ(listed("after"), withPhone(swapped));
  fs::remove_all(home);
}

}  // namespace
}  // namespace adapter
