// Tests of AppKitHost against the in-memory workspace: call order, fallbacks, messages, waits.
#include "mac_adapter/appkit_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <chrono>
#include <future>
#include <thread>
#include <variant>

#include "adapter_core/base64.h"
#include "mac_adapter/fake_workspace_testing.h"
#include "mac_adapter/main_thread_testing.h"
#include "mac_adapter/platform.h"
#include "mac_adapter/queue_main_loop_testing.h"

namespace adapter {
namespace {

using ::testing::ElementsAre;
using testing::FakeApplication;
using testing::FakeWorkspace;
using ::testing::HasSubstr;

std::shared_ptr<FakeApplication> app(std::optional<std::string> bundleId, std::int32_t pid,
                                     std::optional<std::string> path = std::nullopt) {
  auto a = std::make_shared<FakeApplication>();
  a->bundleId = std::move(bundleId);
  a->pid = pid;
  a->path = std::move(path);
  return a;
}

/// The kinds of main loop the host must work on: the platform's, and one that is no
/// io_context (as a platform's main queue is not).
enum class LoopKind { platform, queue };

void PrintTo(LoopKind kind, std::ostream* out) {
  *out << (kind == LoopKind::queue ? "queue loop" : "platform loop");
}

std::unique_ptr<MainLoop> makeLoop(LoopKind kind) {
  if (kind == LoopKind::queue) return std::make_unique<testing::QueueMainLoop>();
  return makePlatformMainLoop();
}

/// The adapter's threads in small: the process's main thread running the main loop, and a
/// pool from which operations are started, as command tasks start them.
class AppKitHostTest : public ::testing::TestWithParam<LoopKind> {
 protected:
  AppKitHostTest() { workspace.mainThread = testing::mainThreadId(); }
  ~AppKitHostTest() override {
    mainThread.stop();
    pool.join();
    EXPECT_THAT(workspace.offMainCalls, ::testing::IsEmpty()) << "main-thread calls made elsewhere";
  }

  /// Runs one host operation to its end from a pool thread and waits for it. A failure
  /// crosses threads as a copy, not as an exception_ptr: ThreadSanitizer cannot see the
  /// reference count of an exception_ptr inside libstdc++ and would report a race.
  template <typename T>
  T run(asio::awaitable<T> operation) {
    std::promise<std::variant<T, AdapterFailure>> done;
    asio::co_spawn(pool, std::move(operation), [&done](std::exception_ptr error, T value) {
      if (!error) return done.set_value(std::move(value));
      try {
        std::rethrow_exception(error);
      } catch (const AdapterFailure& failure) {
        done.set_value(failure);
      } catch (const std::exception& other) {
        done.set_value(AdapterFailure(FailureCode::commandFailed, other.what()));
      }
    });
    auto outcome = done.get_future().get();
    if (auto* failure = std::get_if<AdapterFailure>(&outcome)) throw *failure;
    return std::get<T>(std::move(outcome));
  }

  /// Runs `body` on the main thread and waits for it.
  void onMain(std::function<void()> body) {
    std::promise<void> done;
    asio::post(mainLoop->executor(), [&] {
      body();
      done.set_value();
    });
    done.get_future().get();
  }

  AdapterFailure failureOf(std::function<void()> call) {
    try {
      call();
    } catch (const AdapterFailure& failure) {
      return failure;
    }
    ADD_FAILURE() << "no AdapterFailure";
    return AdapterFailure(FailureCode::commandFailed, "");
  }

  std::unique_ptr<MainLoop> mainLoop = makeLoop(GetParam());
  testing::MainLoopOnMainThread mainThread{*mainLoop};
  asio::thread_pool pool{2};
  FakeWorkspace workspace;
  std::vector<std::string> diagnostics;
  AppKitHost host{workspace, *mainLoop, pool.get_executor(),
                  [this](std::string_view text) { diagnostics.emplace_back(text); }};
};

TEST_P(AppKitHostTest, FrontmostReportsTheApplicationInFrontOrNothing) {
  EXPECT_EQ(run(host.frontmost()), std::nullopt);

  workspace.frontmost = app(std::nullopt, 77);
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  auto record = run(host.frontmost());
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->bundleId, std::nullopt);
  EXPECT_EQ(record->name, std::nullopt);
  EXPECT_EQ(record->pid, 77);
  EXPECT_GE(record->atMs, before);
  EXPECT_LT(record->atMs, before + 60'000);

  workspace.frontmost->bundleId = "org.demo.zed";
  workspace.frontmost->name = "Zed";
  record = run(host.frontmost());
  EXPECT_EQ(record->bundleId, "org.demo.zed");
  EXPECT_EQ(record->name, "Zed");
}

TEST_P(AppKitHostTest, FrontmostOfAWorkspaceThatNeverHasOneWaitsForNoMainThread) {
  workspace.frontmost = app("org.demo.zed", 77);  // never asked for
  workspace.neverFrontmost = true;
  EXPECT_EQ(run(host.frontmost()), std::nullopt);
  EXPECT_THAT(workspace.calls, ::testing::IsEmpty());
  // Known at once, so the dispatcher answers it on the thread that read the line.
  EXPECT_EQ(host.frontmostAtOnce(), std::make_optional(std::optional<FrontmostApp>()));
  workspace.neverFrontmost = false;
  EXPECT_EQ(host.frontmostAtOnce(), std::nullopt) << "the main thread knows the one in front";
  EXPECT_THAT(workspace.calls, ::testing::IsEmpty());
}

// While the application in front is named only as far as is known, `frontmost` waits for its
// naming, without holding the main thread, and answers it as then named.
TEST_P(AppKitHostTest, FrontmostWaitsForAPendingName) {
  workspace.frontmost = app(std::nullopt, 41);
  workspace.frontmost->name = "XCalc";
  workspace.frontmostPending = true;
  std::promise<std::optional<FrontmostApp>> answered;
  asio::co_spawn(pool, host.frontmost(),
                 [&answered](std::exception_ptr, std::optional<FrontmostApp> value) {
                   answered.set_value(std::move(value));
                 });
  auto answer = answered.get_future();
  bool waiting = false;
  for (int i = 0; i < 500 && !waiting; ++i) {
    onMain([&] { waiting = !workspace.frontmostNamedWaiters.empty(); });
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(waiting);
  // The main thread serves meanwhile (onMain returned), and nothing is answered yet.
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  onMain([&] {
    workspace.frontmost->bundleId = "org.demo.calc";
    workspace.frontmost->name = "Calculator";
    workspace.frontmostPending = false;
    for (auto& then : workspace.frontmostNamedWaiters) then();
  });
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto record = answer.get();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->bundleId, "org.demo.calc");
  EXPECT_EQ(record->name, "Calculator");
  EXPECT_EQ(record->pid, 41);
}

TEST_P(AppKitHostTest, ActivationNamesTheNotifiedApplicationElseTheFrontmostOne) {
  std::vector<JSONValue> written;
  auto write = [&](const JSONValue& message) { written.push_back(message); };
  auto notified = app("org.demo.notified", 10);
  workspace.frontmost = app("org.demo.front", 20);

  onMain([&] {
    host.handleActivation({notified}, write);
    host.handleActivation({notified}, write);  // no de-duplication
    host.handleActivation({nullptr}, write);   // no usable application in the notification
    workspace.frontmost = nullptr;
    host.handleActivation({nullptr}, write);  // and none in front either
  });

  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(*written[0]["bundleId"], JSONValue("org.demo.notified"));
  EXPECT_EQ(*written[0]["type"], JSONValue("frontmost"));
  EXPECT_EQ(*written[1]["pid"], JSONValue(10));
  EXPECT_EQ(*written[2]["bundleId"], JSONValue("org.demo.front"));
  EXPECT_THAT(diagnostics, ElementsAre("an activation notification named no application"));
}

TEST_P(AppKitHostTest, HideSelectsOtherLiveInstancesAndWaitsForThem) {
  struct Case {
    std::string name;
    std::function<void(FakeWorkspace&)> arrange;
    HideOutcome expected;
    int hideRequests;
  } cases[] = {
      {"nothing running", [](FakeWorkspace&) {}, {false, false}, 0},
      {"only the adapter itself",
       [](FakeWorkspace& w) { w.running = {app("x", w.ownPid)}; },
       {false, false},
       0},
      {"only terminated instances",
       [](FakeWorkspace& w) {
         w.running = {app("x", 5), app("x", 6)};
         for (auto& a : w.running) a->terminated = true;
       },
       {false, false},
       0},
      {"already hidden: asked anyway, answered at the first check",
       [](FakeWorkspace& w) {
         w.running = {app("x", 5)};
         w.running[0]->hidden = true;
       },
       {true, true},
       1},
      {"hides after a few checks",
       [](FakeWorkspace& w) {
         w.running = {app("x", 5), app("other", 6), app("x", 7)};
         w.running[0]->hidesAfterChecks = 3;
       },
       {true, true},
       2},
      {"terminates during the wait",
       [](FakeWorkspace& w) {
         w.running = {app("x", 5)};
         w.running[0]->hidesAfterChecks = -1;
         w.running[0]->terminatesAfterChecks = 4;  // the first read is the selection's
       },
       {true, true},
       1},
  };
  for (auto& c : cases) {
    FakeWorkspace fresh;
    fresh.mainThread = testing::mainThreadId();
    c.arrange(fresh);
    AppKitHost caseHost(fresh, *mainLoop, pool.get_executor(), nullptr);
    EXPECT_EQ(run(caseHost.hide("x")), c.expected) << c.name;
    int requests = 0;
    for (const auto& a : fresh.running) {
      requests += a->hideRequests;
      if (a->pid == fresh.ownPid) {
        EXPECT_EQ(a->hideRequests, 0) << c.name;
        EXPECT_EQ(a->terminatedChecks, 0) << c.name << ": the own process is skipped by pid first";
      }
    }
    EXPECT_EQ(requests, c.hideRequests) << c.name;
  }
}

TEST_P(AppKitHostTest, HideAlreadyHiddenNeedsNoSleep) {
  workspace.running = {app("x", 5)};
  workspace.running[0]->hidden = true;
  EXPECT_EQ(run(host.hide("x")), (HideOutcome{true, true}));
  EXPECT_EQ(workspace.running[0]->hiddenChecks, 1);
}

TEST_P(AppKitHostTest, HideGivesUpAfterTheBudgetWhenOneInstanceNeverHides) {
  workspace.running = {app("x", 5), app("x", 6)};
  workspace.running[1]->hidesAfterChecks = -1;
  EXPECT_EQ(run(host.hide("x")), (HideOutcome{false, true}));
  // 39 checks at nominal 0, 20, ... 760 ms; the first instance is hidden at each.
  EXPECT_EQ(workspace.running[0]->hiddenChecks, 39);
  EXPECT_EQ(workspace.running[1]->hiddenChecks, 39);
}

TEST_P(AppKitHostTest, IconIsDrawnInOrderAndEncoded) {
  workspace.installed["org.demo.zed"] = "/Applications/Zed.app";
  auto text = run(host.appIcon("org.demo.zed", 64));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, Base64::encode("PNG 64 /Applications/Zed.app"));
  EXPECT_THAT(
      workspace.calls,
      ElementsAre("urlForApplicationWithBundleIdentifier org.demo.zed", "createBitmap 64",
                  "setSize 64x64", "createGraphicsContext", "setImageInterpolationHigh",
                  "saveGraphicsState", "setCurrentContext", "iconForFile /Applications/Zed.app",
                  "drawInRect 0,0,64,64", "restoreGraphicsState", "pngRepresentation",
                  "context released", "bitmap released"));
}

TEST_P(AppKitHostTest, WhereThePlatformAllowsIconsAreDrawnOffTheMainThreadInTheSameOrder) {
  workspace.installed["org.demo.zed"] = "/Applications/Zed.app";
  for (bool anywhere : {false, true}) {
    SCOPED_TRACE(anywhere ? "drawn anywhere" : "drawn on the main thread");
    workspace.drawsAnywhere = anywhere;
    workspace.calls.clear();
    EXPECT_EQ(run(host.appIcon("org.demo.zed", 16)),
              Base64::encode("PNG 16 /Applications/Zed.app"));
    EXPECT_THAT(
        workspace.calls,
        ElementsAre("urlForApplicationWithBundleIdentifier org.demo.zed", "createBitmap 16",
                    "setSize 16x16", "createGraphicsContext", "setImageInterpolationHigh",
                    "saveGraphicsState", "setCurrentContext", "iconForFile /Applications/Zed.app",
                    "drawInRect 0,0,16,16", "restoreGraphicsState", "pngRepresentation",
                    "context released", "bitmap released"));
    // The fixture checks that the lookup stayed on the main thread.
    EXPECT_THAT(workspace.drawnOnMainCalls, ::testing::IsEmpty());
  }
}

TEST_P(AppKitHostTest, IconFallsBackToTheFirstRunningInstance) {
  workspace.running = {app("org.demo.run", 5, "/opt/Run.app"),
                       app("org.demo.run", 6, "/x/Other.app")};
  EXPECT_EQ(run(host.appIcon("org.demo.run", 1)), Base64::encode("PNG 1 /opt/Run.app"));

  workspace.running = {app("org.demo.run", 5)};  // running, but without a bundle location
  workspace.calls.clear();
  EXPECT_EQ(run(host.appIcon("org.demo.run", 1)), std::nullopt);
  EXPECT_EQ(run(host.appIcon("org.demo.absent", 1)), std::nullopt);
  for (const auto& call : workspace.calls)
    EXPECT_THAT(call, ::testing::Not(HasSubstr("createBitmap")));
}

TEST_P(AppKitHostTest, IconFailuresCarryTheirMessagesAndReleaseEverything) {
  workspace.installed["x"] = "/Applications/X.app";
  struct Case {
    bool FakeWorkspace::*fault;
    std::string message;
    std::string lastCalls;
  } cases[] = {
      {&FakeWorkspace::bitmapFails, "The icon bitmap could not be created.", "createBitmap 8"},
      {&FakeWorkspace::contextFails, "The icon bitmap could not be created.", "bitmap released"},
      {&FakeWorkspace::pngFails, "The icon could not be encoded as PNG.", "bitmap released"},
  };
  for (const auto& c : cases) {
    workspace.bitmapFails = workspace.contextFails = workspace.pngFails = false;
    workspace.*c.fault = true;
    workspace.calls.clear();
    auto failure = failureOf([&] { run(host.appIcon("x", 8)); });
    EXPECT_EQ(failure, AdapterFailure(FailureCode::commandFailed, c.message));
    EXPECT_EQ(workspace.calls.back(), c.lastCalls) << c.message;
  }
  // The encoding failure comes after the graphics state is back.
  auto restored = std::find(workspace.calls.begin(), workspace.calls.end(), "restoreGraphicsState");
  auto encoded = std::find(workspace.calls.begin(), workspace.calls.end(), "pngRepresentation");
  EXPECT_LT(restored, encoded);
}

TEST_P(AppKitHostTest, OpenSettingsReturnsTheWorkspaceAnswer) {
  for (bool opens : {true, false}) {
    workspace.opensURLs = opens;
    workspace.calls.clear();
    EXPECT_EQ(run(host.openSettings(SettingsPane::loginItems)), opens);
    EXPECT_THAT(
        workspace.calls,
        ElementsAre(HasSubstr("isValidURL"),
                    "openURL " + std::string(SettingsPanes::url(SettingsPane::loginItems))));
  }
  workspace.urlsValid = false;
  workspace.calls.clear();
  EXPECT_EQ(failureOf([&] { run(host.openSettings(SettingsPane::notifications)); }),
            AdapterFailure(FailureCode::commandFailed, "The settings URL is invalid."));
  EXPECT_EQ(workspace.calls.size(), 1u) << "nothing is opened";
}

TEST_P(AppKitHostTest, MachineIdReadsThePlatformUUIDEachTime) {
  EXPECT_EQ(run(host.machineId()), "0000-UUID");
  EXPECT_EQ(run(host.machineId()), "0000-UUID");
  EXPECT_EQ(std::count(workspace.calls.begin(), workspace.calls.end(), "readPlatformUUID"), 2);

  struct Case {
    PlatformUUIDReading reading;
    std::string message;
  } cases[] = {
      {{false, std::nullopt}, "IOPlatformExpertDevice was not found."},
      {{false, "ignored"}, "IOPlatformExpertDevice was not found."},
      {{true, std::nullopt}, "IOPlatformUUID was not readable."},
      {{true, ""}, "IOPlatformUUID was not readable."},
  };
  for (const auto& c : cases) {
    workspace.uuid = c.reading;
    EXPECT_EQ(failureOf([&] { run(host.machineId()); }),
              AdapterFailure(FailureCode::machineIdUnavailable, c.message));
  }
}

TEST_P(AppKitHostTest, ListAppsScansRootsThenTakesOtherInstalledThenRunningRegularApplications) {
  using Entries = std::vector<ListedEntry>;
  workspace.directories["/Applications"] = Entries{{"Zed.app", true},
                                                   {"Web.app", true},
                                                   {"Dot.app", true},
                                                   {"Games", true},
                                                   {"Flagless", std::nullopt}};
  workspace.directories["/Applications/Flagless"] = Entries{{"Hidden.app", true}};  // never listed
  workspace.directories["/Applications/Games"] = std::string("Permission denied");
  workspace.directories["/System/Applications"] = Entries{};
  workspace.bundleIds = {{"/Applications/Zed.app", "org.demo.zed"},
                         {"/Applications/Web.app", "org.demo.web"},
                         {"/Applications/Dot.app", "org.demo.dot"},
                         {"/opt/Half.app", "org.demo.half"},
                         {"/opt/Elsewhere.app", "org.demo.elsewhere"}};
  workspace.displayNames["/Applications/Dot.app"] = ".app";
  workspace.displayNames["/Applications/Zed.app"] = "Zed Editor.app";
  workspace.httpsHandlers = {"/Applications/Web.app", "/opt/Half.app", "/not/a/bundle"};
  workspace.htmlHandlers = {"/Applications/Web.app", "/Applications/Zed.app"};

  auto zedRunning = app("org.demo.zed", 30, "/opt/Zed.app");  // also installed: scanned entry wins
  auto elsewhere = app("org.demo.elsewhere", 31, "/opt/Elsewhere.app");
  elsewhere->name = "Ignored when the path has a display name";
  auto accessory = app("org.demo.accessory", 32, "/opt/Accessory.app");
  accessory->policy = ActivationPolicy::accessory;
  auto noBundle = app("org.demo.nobundle", 33);
  workspace.running = {zedRunning, elsewhere, accessory, noBundle};
  // Desktop entries come after the scan and before the running applications.
  workspace.besidesBundles = {{"org.demo.zed", "Zed Entry", "/share/zed.desktop"},
                              {"org.demo.elsewhere", "Elsewhere Entry", "/share/else.desktop"},
                              {"viewer", " Viewer ", "/share/viewer.desktop"},
                              {"", "No identifier", "/share/.desktop"}};
  workspace.bundleIds["/share/viewer.desktop"] = "viewer";
  workspace.httpsHandlers.push_back("/share/viewer.desktop");
  workspace.htmlHandlers.push_back("/share/viewer.desktop");

  auto apps = run(host.listApps());
  EXPECT_THAT(
      apps, ElementsAre(
                InstalledApp{"org.demo.elsewhere", "Elsewhere Entry", "/share/else.desktop", false},
                InstalledApp{"org.demo.dot", "org.demo.dot", "/Applications/Dot.app", false},
                InstalledApp{"viewer", "Viewer", "/share/viewer.desktop", true},
                InstalledApp{"org.demo.web", "Web", "/Applications/Web.app", true},
                InstalledApp{"org.demo.zed", "Zed Editor", "/Applications/Zed.app", false}));
  EXPECT_THAT(diagnostics, ElementsAre("could not list /Applications/Games: Permission denied"));
  // Reading them the first time can take long: it happens off the main thread, before the
  // handler lists (on the main thread) need them.
  EXPECT_THAT(workspace.heldMainCalls, ::testing::IsEmpty());
  const auto at = [&](const std::string& call) {
    return std::find(workspace.calls.begin(), workspace.calls.end(), call) -
           workspace.calls.begin();
  };
  EXPECT_LT(at("installedApplicationsBesidesBundles"), at("urlsForApplicationsToOpenHTML"));
}

TEST_P(AppKitHostTest, ListAppsFindsRunningProcessesOffTheMainThreadWhereThePlatformCan) {
  // A frontmost sent during a listing waits for whatever the listing does on the main thread.
  workspace.directories["/Applications"] = std::vector<ListedEntry>{};
  workspace.running = {app("org.demo.zed", 30, "/opt/Zed.app"), app("org.demo.nobundle", 31)};
  for (const bool anywhere : {false, true}) {
    workspace.findsProcessesAnywhere = anywhere;
    workspace.calls.clear();
    EXPECT_THAT(run(host.listApps()),
                ElementsAre(InstalledApp{"org.demo.zed", "Zed", "/opt/Zed.app", false}))
        << anywhere;
    const auto called = [&](const std::string& call) {
      return std::find(workspace.calls.begin(), workspace.calls.end(), call) !=
             workspace.calls.end();
    };
    EXPECT_EQ(called("runningApplications"), !anywhere);
    EXPECT_EQ(called("runningProcessApplications"), anywhere);
    EXPECT_EQ(called("runningApplicationsWithProcesses"), anywhere);
  }
  EXPECT_THAT(workspace.heldMainCalls, ::testing::IsEmpty());
  EXPECT_THAT(workspace.offMainCalls, ::testing::IsEmpty());
}

TEST_P(AppKitHostTest, DisplayNameRule) {
  struct Case {
    std::string shown;
    std::optional<std::string> expected;
  } cases[] = {{"Notes.app", "Notes"},     {"Notes", "Notes"}, {".app", std::nullopt},
               {"Notes.APP", "Notes.APP"}, {"", std::nullopt}, {"a.app.app", "a.app"}};
  for (const auto& c : cases) {
    workspace.displayNames["/p"] = c.shown;
    EXPECT_EQ(host.displayName("/p"), c.expected) << c.shown;
  }
}

INSTANTIATE_TEST_SUITE_P(MainLoops, AppKitHostTest,
                         ::testing::Values(LoopKind::platform, LoopKind::queue),
                         [](const auto& info) {
                           return info.param == LoopKind::queue ? "QueueLoop" : "PlatformLoop";
                         });

}  // namespace
}  // namespace adapter
