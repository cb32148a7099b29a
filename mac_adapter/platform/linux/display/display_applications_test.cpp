// Tests of DisplayApplications on a real X display: which processes are applications, their
// names and order, and the hidden state that their windows give them.
#include "mac_adapter/platform/linux/display/display_applications.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/platform/linux/bundles/bundle_layout_testing.h"
#include "mac_adapter/platform/linux/display/x11_server_testing.h"

namespace adapter {
namespace {

using testing::DisplayProbe;
using testing::TestClient;
using testing::X11Server;

// What a test compares of one listed application, copied out so that expectations can be written
// as plain values. The bundle path is reduced to whether there is one, because bundles are
// installed under a temporary folder. Equality is field by field, so a missing identifier or name
// differs from an empty one.
struct Listed {
  std::int32_t pid;
  std::optional<std::string> bundleId;
  std::optional<std::string> name;
  bool hasBundlePath;
  bool operator==(const Listed&) const = default;
};

void PrintTo(const Listed& app, std::ostream* out) {
  *out << "{" << app.pid << ", " << app.bundleId.value_or("<none>") << ", "
       << app.name.value_or("<none>") << ", " << app.hasBundlePath << "}";
}

// GoogleTest builds a new fixture for each test, so every test has its own server, connection and
// folder. Members are destroyed in reverse order of declaration: the connection goes before the
// server, the diagnostics its callback writes to, and the context it was given. Tests drive the
// context by hand with run_for, so handlers posted to it run only during those calls.
class DisplayApplicationsTest : public ::testing::Test {
 protected:
  // The availability check has to come before the server is started. The connection comes last
  // because it needs the server's display name.
  void SetUp() override {
    SKIP_UNLESS_X11_SERVER_AVAILABLE();
    server_.emplace();
    // The callback gets a view, so the line is copied into a string that can outlive the call.
    display_ = X11Display::connect(context_, server_->display(), [this](std::string_view line) {
      diagnostics_.emplace_back(line);
    });
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so the bodies use the
    // connection without checking it again.
    ASSERT_TRUE(display_);
  }

  /// The listed applications whose pids are among `pids`.
  std::vector<Listed> listedAmong(DisplayApplications& applications,
                                  const std::vector<std::int32_t>& pids) {
    // The order of the listing is kept, not that of the pids asked for, so comparing the result
    // with a vector sorted by pid checks the order as well. A pid that is not listed simply adds
    // nothing, and a process listed twice would show up twice.
    std::vector<Listed> listed;
    for (const auto& app : applications.runningApplications()) {
      // Leaves out whatever else happens to run on this machine, which the tests can't predict.
      if (std::find(pids.begin(), pids.end(), app->processIdentifier()) == pids.end()) continue;
      listed.push_back({app->processIdentifier(), app->bundleIdentifier(), app->localizedName(),
                        app->bundlePath().has_value()});
    }
    return listed;
  }

  // Declared first and so destroyed last, after everything that may still refer to it.
  asio::io_context context_;
  BundleLayout::TemporaryDirectory dir_;
  // Handed to each DisplayApplications of a test. Those are locals of the test body, so they are
  // gone before this is destroyed.
  BundleInfoCache infos_;
  std::vector<std::string> diagnostics_;
  // Optional so that constructing the fixture starts nothing; SetUp fills it once it knows that a
  // server can run.
  std::optional<X11Server> server_;
  std::shared_ptr<X11Display> display_;
};

// Five processes cover the ways to be an application: a bundle with a window, a window without a
// class, a window without a pid, two windows of one process, and a bundle with no window at all.
// Each must be listed exactly once.
TEST_F(DisplayApplicationsTest, BundleProcessesAndWindowOwnersInPidOrder) {
  const auto bundled = testing::installTestClientBundle(dir_.path(), "Bundled", "org.example.b");
  TestClient::Options classless;
  // With no class to go by, the expected name is that of the executable, x11-test-client.
  classless.setClass = false;
  TestClient::Options pidless;
  pidless.className = "Pidless";
  // The window doesn't say whose it is, so its process has to be found in another way for it to be
  // listed under the right pid.
  pidless.setPid = false;
  TestClient::Options twoWindows;
  twoWindows.className = "Twice";
  // Two windows of one process must still give a single entry.
  twoWindows.windows = 2;
  TestClient first(*server_, bundled, {});
  TestClient second(*server_, X11Server::testClientPath(), classless);
  TestClient third(*server_, X11Server::testClientPath(), pidless);
  TestClient fourth(*server_, X11Server::testClientPath(), twoWindows);
  // A bundle process without windows is an application all the same.
  const auto windowless = testing::installTestClientBundle(dir_.path(), "Quiet", "org.example.q");
  BundleLayout::installSleeper(windowless);
  auto quiet = BundleLayout::runSleeper(windowless);

  DisplayApplications applications(display_, infos_, nullptr);
  std::vector<Listed> expected = {
      {first.pid(), "org.example.b", "Bundled", true},
      {second.pid(), std::nullopt, "x11-test-client", false},
      {third.pid(), std::nullopt, "Pidless", false},
      {fourth.pid(), std::nullopt, "Twice", false},
      {quiet.pid(), "org.example.q", "Quiet", true},
  };
  // Pids usually rise in the order of starting but wrap around at the system's limit, so the
  // expectation is sorted and doesn't rely on the order above.
  std::sort(expected.begin(), expected.end(),
            [](const Listed& a, const Listed& b) { return a.pid < b.pid; });
  EXPECT_EQ(listedAmong(applications,
                        {first.pid(), second.pid(), third.pid(), fourth.pid(), quiet.pid()}),
            expected);

  // Without a display only the bundle processes are applications.
  DisplayApplications withoutDisplay(nullptr, infos_, nullptr);
  // Picked from the sorted expectation, so it is in pid order too. Of the five, only the first
  // client and the quiet sleeper have a bundle path; the other three are known by their windows
  // alone.
  std::vector<Listed> bundlesOnly;
  for (const auto& listed : expected) {
    if (listed.hasBundlePath) bundlesOnly.push_back(listed);
  }
  EXPECT_EQ(listedAmong(withoutDisplay,
                        {first.pid(), second.pid(), third.pid(), fourth.pid(), quiet.pid()}),
            bundlesOnly);
  EXPECT_EQ(withoutDisplay.frontmostApplication(), nullptr);
}

// The window names another machine and a pid that means something else here. The listing and the
// frontmost application must both give the client's real process.
TEST_F(DisplayApplicationsTest, APidClaimedFromAnotherMachineIsNotTakenForALocalProcess) {
  // pid 1 exists here; the client's real pid comes from the X-Resource extension.
  TestClient::Options remote;
  remote.className = "Remote";
  // The .invalid top-level domain is reserved, so this can't be the name of a real host.
  remote.machine = "elsewhere.invalid";
  remote.claimedPid = 1;
  TestClient client(*server_, X11Server::testClientPath(), remote);
  DisplayProbe probe(server_->display());
  probe.activate(client.windows()[0]);
  // Fatal on failure, because the frontmost checks below mean nothing until this window is the
  // active one.
  ASSERT_TRUE(probe.waitForActive(client.windows()[0]));

  DisplayApplications applications(display_, infos_, nullptr);
  // Pid 1 is asked for along with the real pid: listedAmong drops pids it wasn't given, so a
  // window wrongly credited to pid 1 would otherwise go unseen.
  EXPECT_EQ(listedAmong(applications, {client.pid(), 1}),
            (std::vector<Listed>{{client.pid(), std::nullopt, "Remote", false}}));
  const auto front = applications.frontmostApplication();
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(front->processIdentifier(), client.pid());
}

// Here the false pids come from this machine, with no foreign host name to give them away. Each
// impostor must be listed as itself, and the application whose pid was borrowed must not gain
// control of the impostor's window.
TEST_F(DisplayApplicationsTest, AWindowBelongsToTheProcessTheServerNamesWhateverItsPidClaims) {
  const auto program =
      testing::installTestClientBundle(dir_.path(), "Genuine", "org.example.genuine");
  TestClient genuine(*server_, program, {});
  // A pid that names no process: one that has just been reaped.
  testing::ChildProcess gone(std::vector<std::string>{"/bin/true"});
  // Until it is waited for, an ended child remains as a zombie that still holds its pid. Reaping
  // it first makes the pid name no process.
  gone.reap();
  struct Case {
    const char* what;
    std::uint32_t claimedPid;
  };
  const Case cases[] = {
      {"pid 1", 1},
      {"a pid of no process", static_cast<std::uint32_t>(gone.pid())},
      {"another application's pid", static_cast<std::uint32_t>(genuine.pid())},
  };
  DisplayProbe probe(server_->display());
  // One object serves all the cases, so it has to take in clients that start after it was made.
  DisplayApplications applications(display_, infos_, nullptr);
  // Keeps the earlier impostors running, so that the check after the loop covers the windows of
  // all three.
  std::vector<std::unique_ptr<TestClient>> impostors;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestClient::Options options;
    options.className = "Impostor";
    options.claimedPid = c.claimedPid;
    impostors.push_back(
        std::make_unique<TestClient>(*server_, X11Server::testClientPath(), options));
    const TestClient& impostor = *impostors.back();
    probe.activate(impostor.windows()[0]);
    ASSERT_TRUE(probe.waitForActive(impostor.windows()[0]));

    const auto front = applications.frontmostApplication();
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(front->processIdentifier(), impostor.pid());
    // The third impostor claims the pid of a bundle process, so an identifier here would mean that
    // the claim was believed.
    EXPECT_EQ(front->bundleIdentifier(), std::nullopt);
    EXPECT_EQ(front->localizedName(), "Impostor");
    EXPECT_EQ(listedAmong(applications, {impostor.pid(), 1}),
              (std::vector<Listed>{{impostor.pid(), std::nullopt, "Impostor", false}}));
  }

  // Hiding the application whose pid was claimed iconifies its own window only.
  const auto apps = applications.runningApplicationsWithBundleIdentifier("org.example.genuine");
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_TRUE(apps[0]->hide());
  // The window manager iconifies in its own time, so the state is polled and not read once.
  EXPECT_TRUE(probe.waitFor([&] { return probe.isIconic(genuine.windows()[0]); }));
  EXPECT_TRUE(apps[0]->isHidden());
  for (const auto& impostor : impostors) {
    // The last impostor is the telling one: it claimed the pid of the application that was just
    // hidden.
    EXPECT_TRUE(probe.isViewable(impostor->windows()[0])) << impostor->pid();
  }
}

// Covers two windows that no manager looks after: one that was managed until the manager stopped,
// and one that never was. Being hidden must follow from whether the window is on the screen, not
// from a state that was left behind.
TEST_F(DisplayApplicationsTest, WithoutAWindowManagerAViewableWindowIsNeverHidden) {
  const auto managedProgram =
      testing::installTestClientBundle(dir_.path(), "Managed", "org.example.managed");
  TestClient managed(*server_, managedProgram, {});
  // Stopped only after the first client has its window, and before the second one starts; the two
  // cases depend on this order.
  server_->stopWindowManager();
  // This one never had a window manager: its window carries no WM_STATE.
  const auto bareProgram =
      testing::installTestClientBundle(dir_.path(), "Bare", "org.example.bare");
  TestClient bare(*server_, bareProgram, {});
  DisplayProbe probe(server_->display());
  // With the manager's list empty, the two windows have to be found without it.
  ASSERT_TRUE(probe.managedWindows().empty()) << "the window manager emptied its list";
  DisplayApplications applications(display_, infos_, nullptr);

  for (const auto* client : {&managed, &bare}) {
    const auto bundleId = client == &managed ? "org.example.managed" : "org.example.bare";
    SCOPED_TRACE(bundleId);
    const auto apps = applications.runningApplicationsWithBundleIdentifier(bundleId);
    ASSERT_EQ(apps.size(), 1u);
    ASSERT_TRUE(probe.isViewable(client->windows()[0]));
    EXPECT_FALSE(apps[0]->isHidden());
    // Nobody obeys the request: the window stays on the screen, and is said to.
    EXPECT_TRUE(apps[0]->hide());
    // Proving that nothing happens needs some time in which it could have happened. An immediate
    // check would pass even if the window were about to go.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(probe.isViewable(client->windows()[0]));
    EXPECT_FALSE(apps[0]->isHidden());
  }

  // A window taken off the screen is hidden, window manager or not, whatever WM_STATE the
  // last one left on it.
  managed.requestWithdraw();
  // The client and the server act on the withdrawal in their own time, so wait until the window
  // has really left the screen before asking whether it is hidden.
  ASSERT_TRUE(probe.waitFor([&] { return !probe.isViewable(managed.windows()[0]); }));
  const auto apps = applications.runningApplicationsWithBundleIdentifier("org.example.managed");
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_TRUE(apps[0]->isHidden());
}

// Follows one application with two windows from visible to hidden and back, then one without
// windows, then both after the server has died. The kill has to come last, since nothing can be
// shown or iconified after it.
TEST_F(DisplayApplicationsTest, HiddenFollowsTheWindowsAndHideIconifiesEachOfThem) {
  const auto program = testing::installTestClientBundle(dir_.path(), "Two", "org.example.two");
  TestClient::Options twoWindows;
  twoWindows.windows = 2;
  TestClient client(*server_, program, twoWindows);
  const auto quietProgram =
      testing::installTestClientBundle(dir_.path(), "Quiet", "org.example.quiet");
  BundleLayout::installSleeper(quietProgram);
  auto quiet = BundleLayout::runSleeper(quietProgram);
  DisplayProbe probe(server_->display());
  DisplayApplications applications(display_, infos_, nullptr);

  const auto app = applications.runningApplicationsWithBundleIdentifier("org.example.two");
  ASSERT_EQ(app.size(), 1u);
  EXPECT_FALSE(app[0]->isHidden());
  EXPECT_TRUE(app[0]->hide());
  // Both windows are tested in one condition, so iconifying just one of them runs into the
  // time-out.
  EXPECT_TRUE(probe.waitFor([&] {
    return probe.isIconic(client.windows()[0]) && probe.isIconic(client.windows()[1]);
  })) << "both windows iconified";
  EXPECT_TRUE(app[0]->isHidden());

  // One window shown again is enough to be visible.
  probe.activate(client.windows()[1]);
  // The same application object is asked again and again, so its answer must follow the windows
  // and not stay as it was when the object was obtained.
  EXPECT_TRUE(probe.waitFor([&] { return !app[0]->isHidden(); }));
  // The other window is still iconic, so the application counts as visible because of a single
  // window.
  EXPECT_TRUE(probe.isIconic(client.windows()[0]));

  // Without windows there is nothing to show and nothing to iconify.
  auto quietApps = applications.runningApplicationsWithBundleIdentifier("org.example.quiet");
  ASSERT_EQ(quietApps.size(), 1u);
  EXPECT_TRUE(quietApps[0]->isHidden());
  // False tells the caller that there was no window to act on, unlike the true returned above for
  // an application with windows.
  EXPECT_FALSE(quietApps[0]->hide());

  // Once the display is gone: one diagnostic, and every application counts as hidden.
  server_->kill();
  // The context must run for the connection's handlers to learn of the loss.
  context_.run_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(app[0]->isHidden());
  EXPECT_FALSE(app[0]->hide());
  EXPECT_EQ(applications.frontmostApplication(), nullptr);
  // A bundle process is found without the display, so it is still listed after the loss.
  EXPECT_EQ(applications.runningApplicationsWithBundleIdentifier("org.example.quiet").size(), 1u);
  // Comparing the whole list shows that the calls made after the loss added no further lines.
  EXPECT_EQ(diagnostics_, std::vector<std::string>{
                              "lost the connection to the X display; going on without a display"});
}

// Each client can be tied to its entry by a different clue: application id, StartupWMClass,
// instance, class or program. One more client matches nothing. The catalog is arranged so that a
// wrong precedence would pick another entry.
TEST_F(DisplayApplicationsTest, WindowsAreNamedByTheDesktopEntryTheyBelongTo) {
  // A copy of the client under another name, found only by its entry's Exec.
  const std::string execProgram = dir_.path() + "/bin/exec-program";
  std::filesystem::create_directories(dir_.path() + "/bin");
  std::filesystem::copy_file(X11Server::testClientPath(), execProgram);
  // Entries are built in memory and their paths under /apps are made up; each name is the ID
  // followed by " name", so the expected values below can be read off the IDs.
  auto entry = [](std::string id, std::string exec, std::optional<std::string> wmClass,
                  bool noDisplay = false) {
    DesktopEntry e;
    e.type = "Application";
    e.name = id + " name";
    e.exec = std::move(exec);
    e.startupWMClass = std::move(wmClass);
    e.noDisplay = noDisplay;
    return std::make_shared<DesktopApplication>(
        DesktopApplication{id, "/apps/" + id + ".desktop", std::move(e)});
  };
  // ViewerWindow is there as a rival: the class viewerwindow fits its ID as well as the
  // StartupWMClass of viewer, and viewer must win. The hidden-tool entry is marked noDisplay and
  // must name its window all the same.
  const auto catalog =
      std::make_shared<const DesktopEntryCatalog>(std::vector<DesktopApplicationRef>{
          entry("org.example.Gtk", "gtk-program", std::nullopt),
          entry("viewer", "viewer-program", "ViewerWindow"),
          entry("ViewerWindow", "other-program", std::nullopt),
          entry("editor", "editor-program", std::nullopt),
          entry("hidden-tool", "hidden-tool", std::nullopt, /*noDisplay=*/true),
          entry("by-exec", execProgram + " %U", std::nullopt),
      });
  auto entries = [&] { return catalog; };

  // The default instance matches no entry, so unless a test sets another, only the class can
  // decide.
  auto options = [](std::string className, std::string instance = "x11-test-client") {
    TestClient::Options o;
    o.className = std::move(className);
    o.instance = std::move(instance);
    return o;
  };
  auto gtkOptions = options("Editor");  // the application id comes before the class
  gtkOptions.gtkApplicationId = "org.example.Gtk";
  auto classless = options("");
  // Without a class, the program this client runs is what ties it to its entry.
  classless.setClass = false;
  TestClient gtk(*server_, X11Server::testClientPath(), gtkOptions);
  TestClient viewer(*server_, X11Server::testClientPath(), options("viewerwindow"));
  // The class Other fits nothing, so the match has to come from the instance, and in spite of the
  // different case.
  TestClient editor(*server_, X11Server::testClientPath(), options("Other", "EDITOR"));
  TestClient hidden(*server_, X11Server::testClientPath(), options("Hidden-Tool"));
  TestClient byExec(*server_, execProgram, classless);
  TestClient stranger(*server_, X11Server::testClientPath(), options("Stranger"));

  DisplayApplications applications(display_, infos_, nullptr, entries);
  std::vector<Listed> expected = {
      {gtk.pid(), "org.example.Gtk", "org.example.Gtk name", true},
      {viewer.pid(), "viewer", "viewer name", true},
      {editor.pid(), "editor", "editor name", true},
      {hidden.pid(), "hidden-tool", "hidden-tool name", true},
      {byExec.pid(), "by-exec", "by-exec name", true},
      {stranger.pid(), std::nullopt, "Stranger", false},
  };
  std::sort(expected.begin(), expected.end(),
            [](const Listed& a, const Listed& b) { return a.pid < b.pid; });
  // The namings are worked out on other threads: the first listing names none of them.
  const std::vector<std::int32_t> pids = {gtk.pid(),    viewer.pid(), editor.pid(),
                                          hidden.pid(), byExec.pid(), stranger.pid()};
  auto listed = listedAmong(applications, pids);
  for (const auto& app : listed) EXPECT_EQ(app.bundleId, std::nullopt) << app.pid;
  // Each turn runs the context and lists again, for at most 250 turns of 20 ms, about 5 s. If the
  // names never arrive, the comparison after the loop reports what was listed last.
  for (int i = 0; i < 250 && listed != expected; ++i) {
    context_.run_for(std::chrono::milliseconds(20));
    listed = listedAmong(applications, pids);
  }
  EXPECT_EQ(listed, expected);

  // Frontmost and activations carry the entry too; an unmatched window stays as it was.
  DisplayProbe probe(server_->display());
  // Activated before the observer is added, so that the switch to the first client in the loop
  // below is a real change.
  probe.activate(viewer.windows()[0]);
  ASSERT_TRUE(probe.waitForActive(viewer.windows()[0]));
  std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> activations;
  // The callback writes to activations, which is declared earlier and so outlives the token.
  auto token = applications.addActivationObserver(
      context_.get_executor(), [&](const ActivationNotification& notification) {
        activations.emplace_back(notification.application->bundleIdentifier(),
                                 notification.application->localizedName());
      });
  for (const auto* client : {&gtk, &stranger}) {
    probe.activate(client->windows()[0]);
    ASSERT_TRUE(probe.waitForActive(client->windows()[0]));
    // Counting only after the window is active loses no event: callbacks go through the context,
    // which doesn't run between here and the loop.
    const auto before = activations.size();
    for (int i = 0; i < 100 && activations.size() == before; ++i) {
      context_.run_for(std::chrono::milliseconds(20));
    }
  }
  // Exactly two events, one for each switch: a second event for the same window would fail this.
  EXPECT_EQ(activations,
            (std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>{
                {"org.example.Gtk", "org.example.Gtk name"}, {std::nullopt, "Stranger"}}));
  const auto front = applications.frontmostApplication();
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(front->bundleIdentifier(), std::nullopt);

  // Hiding an entry's identifier hides the processes matched to it, and only those.
  const auto editors = applications.runningApplicationsWithBundleIdentifier("editor");
  ASSERT_EQ(editors.size(), 1u);
  EXPECT_EQ(editors[0]->processIdentifier(), editor.pid());
  EXPECT_TRUE(editors[0]->hide());
  EXPECT_TRUE(probe.waitFor([&] { return probe.isIconic(editor.windows()[0]); }));
  EXPECT_TRUE(editors[0]->isHidden());
  // The viewer has an entry of its own, so hiding the editor must leave its window alone.
  EXPECT_FALSE(probe.isIconic(viewer.windows()[0]));

  // An identifier that no entry has names none of the windowed processes.
  EXPECT_TRUE(applications.runningApplicationsWithBundleIdentifier("org.example.none").empty());
}

TEST_F(DisplayApplicationsTest, EachChangeOfTheNameInFrontIsAnEventAndHideFindsWhatWasNamed) {
  // One process, two windows: its main window carries the application id of one entry, its
  // dialog only a class that another entry's ID is.
  auto entry = [](std::string id, std::string exec) {
    DesktopEntry e;
    e.type = "Application";
    e.name = id + " name";
    e.exec = std::move(exec);
    return std::make_shared<DesktopApplication>(
        DesktopApplication{id, "/apps/" + id + ".desktop", std::move(e)});
  };
  const auto catalog = std::make_shared<const DesktopEntryCatalog>(
      std::vector<DesktopApplicationRef>{entry("prefs", "editor-program --preferences"),
                                         entry("org.example.Editor", "editor-program %U")});
  TestClient::Options options;
  options.className = "Editor";
  options.gtkApplicationId = "org.example.Editor";
  options.windows = 2;
  options.dialogClass = "Prefs";
  TestClient editor(*server_, X11Server::testClientPath(), options);
  const auto mainWindow = editor.windows()[0];
  const auto dialog = editor.windows()[1];
  DisplayProbe probe(server_->display());
  // Both windows managed and shown first: a window manager that focuses a new window would
  // otherwise move the focus to the dialog after the main window was activated below.
  ASSERT_TRUE(probe.waitFor([&] {
    const auto managed = probe.managedWindows();
    return std::count(managed.begin(), managed.end(), mainWindow) == 1 &&
           std::count(managed.begin(), managed.end(), dialog) == 1 && probe.isViewable(dialog);
  }));
  probe.activate(mainWindow);
  ASSERT_TRUE(probe.waitForActive(mainWindow));

  // The display's connection learns the active window from its events, which the loop reads:
  // the observer below must find the window in front already there, as the adapter's does.
  for (int i = 0; i < 250 && display_->activeWindow() != mainWindow; ++i) {
    context_.run_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(display_->activeWindow(), mainWindow);
  DisplayApplications applications(display_, infos_, nullptr, [&] { return catalog; });
  for (int i = 0; i < 250 && applications.frontmostApplication() == nullptr; ++i) {
    context_.run_for(std::chrono::milliseconds(20));
  }
  std::vector<std::optional<std::string>> events;
  auto token = applications.addActivationObserver(
      context_.get_executor(), [&](const ActivationNotification& notification) {
        events.push_back(notification.application->bundleIdentifier());
      });
  // Until the last event names `id`. (The window manager may pass through the other window
  // on the way, which is an event too: the name in front changed.)
  auto awaitLast = [&](const char* id) {
    for (int i = 0; i < 250 && (events.empty() || events.back() != id); ++i) {
      context_.run_for(std::chrono::milliseconds(20));
    }
    return !events.empty() && events.back() == id;
  };
  // In front before its naming was known: named once that is known, without an event (what
  // was in front at the start is no activation; the start-up event waits for the naming).
  ASSERT_NE(applications.frontmostApplication(), nullptr);
  bool named = false;
  applications.whenFrontmostNamed(std::chrono::steady_clock::now() + std::chrono::seconds(10),
                                  [&] { named = true; });
  for (int i = 0; i < 500 && !named; ++i) context_.run_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(named);
  EXPECT_FALSE(applications.frontmostNamePending());
  EXPECT_EQ(applications.frontmostApplication()->bundleIdentifier(), "org.example.Editor");
  context_.run_for(std::chrono::milliseconds(100));
  ASSERT_EQ(probe.activeWindow(), mainWindow) << "the window manager moved the focus by itself";
  // At most the application in front, named: the start-up event leaves that one out.
  EXPECT_TRUE(events.empty() || (events.size() == 1 && events[0] == "org.example.Editor"))
      << ::testing::PrintToString(events);
  events.clear();
  for (const auto& [window, id] :
       {std::pair{dialog, "prefs"}, std::pair{mainWindow, "org.example.Editor"},
        std::pair{dialog, "prefs"}}) {
    probe.activate(window);
    ASSERT_TRUE(probe.waitForActive(window));
    EXPECT_TRUE(awaitLast(id)) << id;
  }
  context_.run_for(std::chrono::milliseconds(100));
  EXPECT_EQ(events.back(), "prefs");
  const auto front = applications.frontmostApplication();
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(front->bundleIdentifier(), events.back()) << "what the last event said";
  for (const char* id : {"prefs", "org.example.Editor"}) {
    const auto running = applications.runningApplicationsWithBundleIdentifier(id);
    ASSERT_EQ(running.size(), 1u) << id;
    EXPECT_EQ(running[0]->processIdentifier(), editor.pid()) << id;
  }
}

}  // namespace
}  // namespace adapter
