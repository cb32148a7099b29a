// Whole conversations about how windows are named, with real programs on Xvfb and openbox: a
// Tk script, a Java program, a dialog of another window, a program launched from an entry,
// processes whose files never answer, and a window in front when the adapter starts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "adapter_core/json_value.h"
#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/platform/linux/desktop_entries/desktop_files_testing.h"
#include "mac_adapter/platform/linux/display/frontmost_lines_testing.h"
#include "mac_adapter/platform/linux/display/x11_server_testing.h"
#include "mac_adapter/protocol_lines_testing.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::DisplayProbe;
using testing::Front;
using testing::frontOf;
using testing::TestClient;
using testing::X11Server;

/// A display with its window manager, a temporary home and data folder, and the adapter.
class NamingConversation : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNLESS_X11_SERVER_AVAILABLE();
    server_.emplace();
    probe_.emplace(server_->display());
    data_ = dir_.path() + "/data";
  }

  /// Writes the entry `<id>.desktop` into the adapter's data folder; returns its path.
  std::string writeEntry(const std::string& id, const std::string& name, const std::string& keys) {
    const std::string path = data_ + "/applications/" + id + ".desktop";
    testing::writeDesktopFile(path, name, keys);
    return path;
  }

  /// Starts the adapter on the display, reading the entries of the data folder (and of
  /// `dataDirs`), and reads its ready line.
  void startAdapter(const std::string& dataDirs = "") {
    ChildProcess::Options options;
    options.environment = {server_->environment(),
                           "HOME=" + dir_.path() + "/home",
                           "XDG_DATA_HOME=" + data_,
                           "XDG_DATA_DIRS=" + (dataDirs.empty() ? dir_.path() + "/none" : dataDirs),
                           "LANG=C.UTF-8",
                           "LC_ALL=",
                           "LC_MESSAGES="};
    adapter_.emplace(std::vector<std::string>{MAC_ADAPTER_BINARY}, options);
    ASSERT_EQ(adapter_->readLines(1).size(), 1u) << "the ready line";
  }

  /// The next line as JSON; nothing when none comes in `timeout`.
  std::optional<JSONValue> nextMessage(std::chrono::milliseconds timeout = 10s) {
    const auto lines = adapter_->readLines(1, timeout);
    if (lines.empty()) return std::nullopt;
    auto message = JSONValue::parse(lines[0]);
    if (!message) ADD_FAILURE() << "not JSON: " << lines[0];
    return message;
  }

  /// The value answering command `name` (sent now as `id`); frontmost events on the way are
  /// kept in events_.
  JSONValue answer(const std::string& id, const std::string& name, const std::string& extra = "") {
    adapter_->write(testing::commandLine(id, name, extra));
    for (int i = 0; i < 50; ++i) {
      const auto message = nextMessage();
      if (!message) break;
      if ((*message)["id"] != nullptr && (*message)["id"]->stringValue() == id) {
        if ((*message)["value"] == nullptr) ADD_FAILURE() << message->protocolLine();
        return (*message)["value"] != nullptr ? *(*message)["value"] : JSONValue();
      }
      if (auto front = frontOf(*message)) events_.push_back(*front);
    }
    ADD_FAILURE() << "no answer to " << name;
    return JSONValue();
  }

  /// Reads lines until a frontmost event names `bundleId` and process `pid` (or finds one
  /// read already since events_ was cleared); whether one came.
  bool awaitEvent(const std::string& bundleId, std::int64_t pid,
                  std::chrono::milliseconds timeout = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (const auto& seen : events_) {
      if (seen.bundleId == bundleId && seen.pid == pid) return true;
    }
    while (std::chrono::steady_clock::now() < deadline) {
      const auto message = nextMessage(std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now()));
      if (!message) break;
      if (auto front = frontOf(*message)) {
        events_.push_back(*front);
        if (front->bundleId == bundleId && front->pid == pid) return true;
      }
    }
    return false;
  }

  /// Checks that a hide answer says hidden and running.
  static void expectHidden(const JSONValue& outcome) {
    const JSONValue* hidden = outcome["hidden"];
    const JSONValue* running = outcome["running"];
    ASSERT_TRUE(hidden != nullptr && running != nullptr) << outcome.protocolLine();
    EXPECT_EQ(hidden->boolValue(), true) << outcome.protocolLine();
    EXPECT_EQ(running->boolValue(), true) << outcome.protocolLine();
  }

  /// Activates `window` and checks that the event, `frontmost` and `hide` name `bundleId`
  /// and process `pid`, and that hiding iconifies `window`.
  void expectNamedActivatedAndHidden(std::uint32_t window, const std::string& bundleId,
                                     std::int64_t pid) {
    events_.clear();
    probe_->activate(window);
    ASSERT_TRUE(probe_->waitForActive(window));
    ASSERT_TRUE(awaitEvent(bundleId, pid)) << "no frontmost event naming " << bundleId;
    const auto front = frontOf(answer("f", "frontmost"));
    ASSERT_TRUE(front);
    EXPECT_EQ(front->bundleId, bundleId);
    EXPECT_EQ(front->pid, pid);
    expectHidden(answer("h", "hide", R"(,"bundleId":")" + bundleId + "\""));
    EXPECT_TRUE(probe_->waitFor([&] { return probe_->isIconic(window); }));
  }

  /// Waits for a managed window that was not among `before`; 0 when none comes.
  std::uint32_t awaitNewWindow(const std::vector<std::uint32_t>& before,
                               std::chrono::milliseconds timeout = 10s) {
    std::uint32_t found = 0;
    probe_->waitFor(
        [&] {
          for (const auto window : probe_->managedWindows()) {
            if (std::find(before.begin(), before.end(), window) == before.end() &&
                probe_->isViewable(window)) {
              found = window;
              return true;
            }
          }
          return false;
        },
        timeout);
    return found;
  }

  testing::TemporaryDirectory dir_;
  std::string data_;
  std::optional<X11Server> server_;
  std::optional<DisplayProbe> probe_;
  std::optional<ChildProcess> adapter_;
  std::vector<Front> events_;
};

// A Tk script runs as wish with the script as its argument; its entry's program is the script,
// and its window's class names no entry.
TEST_F(NamingConversation, ATkScriptIsNamedByItsEntry) {
  if (access("/usr/bin/wish", X_OK) != 0) {
    if (X11Server::mustRun()) FAIL() << "tk must be installed in CI (scripts/install-deps)";
    GTEST_SKIP() << "wish is not installed (the tk package)";
  }
  const std::string script = dir_.path() + "/bin/sketch-board";
  testing::writeFile(script, "#!/usr/bin/wish\nwm title . {Sketch board}\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  writeEntry("org.example.Sketch", "Sketch Board", "Exec=" + script + " %f\n");
  // The same script through wish named in the entry, for a second entry to tell apart.
  const std::string other = dir_.path() + "/bin/notes.tcl";
  testing::writeFile(other, "wm title . Notes\n");
  writeEntry("org.example.Notes", "Notes", "Exec=wish " + other + "\n");
  TestClient front(*server_, X11Server::testClientPath(), {});
  startAdapter();

  struct Case {
    std::vector<std::string> command;
    const char* bundleId;
  };
  for (const auto& c : {Case{{script}, "org.example.Sketch"},
                        Case{{"/usr/bin/wish", other}, "org.example.Notes"}}) {
    SCOPED_TRACE(c.bundleId);
    const auto before = probe_->managedWindows();
    std::uint32_t window = 0;
    {
      ChildProcess::Options options;
      options.environment = {server_->environment()};
      ChildProcess app(c.command, options);
      window = awaitNewWindow(before);
      ASSERT_NE(window, 0u) << "wish mapped no window: " << app.waitForExit(1s).err;
      expectNamedActivatedAndHidden(window, c.bundleId, app.pid());
    }
    // Gone before the next one starts, which may be given the same window id.
    EXPECT_TRUE(probe_->waitFor([&] {
      const auto windows = probe_->managedWindows();
      return std::find(windows.begin(), windows.end(), window) == windows.end();
    }));
  }
}

// A Java program runs as java with its main class, and names its windows after that class;
// its entry's program is a shell script that starts the class (jEdit's, from Debian).
TEST_F(NamingConversation, AJavaProgramIsNamedByTheScriptThatStartsIt) {
  if (access("/usr/bin/jedit", X_OK) != 0 || access("/usr/bin/java", X_OK) != 0) {
    if (X11Server::mustRun()) FAIL() << "jedit must be installed in CI (scripts/install-deps)";
    GTEST_SKIP() << "jedit or java is not installed";
  }
  ChildProcess::Options options;
  options.environment = {server_->environment(), "HOME=" + dir_.path() + "/java-home"};
  options.discardOutput = true;
  const auto before = probe_->managedWindows();
  ChildProcess app({"/usr/bin/jedit", "-nosplash", "-noserver", "-nosettings"}, options);
  const auto window = awaitNewWindow(before, 60s);
  ASSERT_NE(window, 0u) << "jEdit mapped no window";
  // Its windows come up one after another; the entry is Debian's own.
  std::this_thread::sleep_for(2s);
  startAdapter("/usr/share");
  TestClient other(*server_, X11Server::testClientPath(), {});
  probe_->activate(other.windows()[0]);
  ASSERT_TRUE(probe_->waitForActive(other.windows()[0]));
  // java is the child the script started in its place (exec): the same process.
  expectNamedActivatedAndHidden(window, "jedit", app.pid());
}

// A dialog of another window of its process (WM_TRANSIENT_FOR) whose class names nothing is
// named as that window: its activation, frontmost while it is up, and hide.
TEST_F(NamingConversation, ADialogIsNamedAsItsWindow) {
  writeEntry("org.example.Writer", "Writer",
             "Exec=env writer-program\nStartupWMClass=WriterMain\n");
  TestClient::Options options;
  options.className = "WriterMain";
  options.windows = 2;
  options.dialogClass = "WriterDialog";
  options.transientDialog = true;
  TestClient writer(*server_, X11Server::testClientPath(), options);
  TestClient other(*server_, X11Server::testClientPath(), {});
  probe_->activate(other.windows()[0]);
  ASSERT_TRUE(probe_->waitForActive(other.windows()[0]));
  startAdapter();
  probe_->activate(writer.windows()[1]);
  ASSERT_TRUE(probe_->waitForActive(writer.windows()[1]));
  ASSERT_TRUE(awaitEvent("org.example.Writer", writer.pid())) << "the dialog named no application";
  const auto front = frontOf(answer("f", "frontmost"));
  ASSERT_TRUE(front);
  EXPECT_EQ(front->bundleId, "org.example.Writer");
  EXPECT_EQ(front->name, "Writer");
  // Back to the main window: the same application, so no other event.
  probe_->activate(writer.windows()[0]);
  ASSERT_TRUE(probe_->waitForActive(writer.windows()[0]));
  const auto sameFront = frontOf(answer("g", "frontmost"));
  ASSERT_TRUE(sameFront);
  EXPECT_EQ(sameFront->bundleId, "org.example.Writer");
  // (Before it, the start-up event, unless the dialog's activation came first.)
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.back().bundleId, "org.example.Writer");
  EXPECT_EQ(
      std::count_if(events_.begin(), events_.end(),
                    [](const Front& event) { return event.bundleId == "org.example.Writer"; }),
      1);
  expectHidden(answer("h", "hide", R"(,"bundleId":"org.example.Writer")"));
  for (const auto window : writer.windows()) {
    EXPECT_TRUE(probe_->waitFor([&] { return probe_->isIconic(window); })) << window;
  }
}

// GLib's launcher leaves the entry it launched in the program's environment, with its pid: a
// program started from the second entry of one program is named by that entry; a child of
// the launched program inherits both, with a pid not its own, and is named by the rules
// after.
TEST_F(NamingConversation, AProgramIsNamedByTheEntryItWasLaunchedFrom) {
  const std::string client = X11Server::testClientPath();
  writeEntry("org.example.Term", "Term", "Exec=" + client + "\n");
  const std::string drop =
      writeEntry("org.example.TermDrop", "Term Drop", "Exec=" + client + " --drop\n");
  TestClient other(*server_, X11Server::testClientPath(), {});
  startAdapter();
  struct Case {
    const char* what;
    const char* script;
    const char* bundleId;
  };
  const Case cases[] = {
      {"the launched process", R"(export GIO_LAUNCHED_DESKTOP_FILE_PID=$$; exec "$@")",
       "org.example.TermDrop"},
      {"a child with the launched one's copy", R"(export GIO_LAUNCHED_DESKTOP_FILE_PID=$$; "$@")",
       "org.example.Term"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestClient::Options options;
    options.className = "Term";
    options.environment = {"GIO_LAUNCHED_DESKTOP_FILE=" + drop};
    options.wrapper = {"/bin/sh", "-c", c.script, "sh"};
    TestClient term(*server_, client, options);
    expectNamedActivatedAndHidden(term.windows()[0], c.bundleId, term.pid());
    term.exit();
  }
}

// Four windows whose processes' files never answer hold four naming workers; a fifth,
// ordinary window is named all the same, and hidden by its entry.
TEST_F(NamingConversation, StalledProcessesDoNotStarveNaming) {
  writeEntry("org.example.Plain", "Plain", "Exec=env plain-program\nStartupWMClass=Plain\n");
  std::vector<std::unique_ptr<TestClient>> stalled;
  for (int i = 0; i < 4; ++i) {
    TestClient::Options options;
    options.className = "Stalled" + std::to_string(i);
    options.stalledRoot = true;
    try {
      stalled.push_back(
          std::make_unique<TestClient>(*server_, X11Server::testClientPath(), options));
    } catch (const std::exception& error) {
      GTEST_SKIP() << "no stalled root here: " << error.what();
    }
  }
  probe_->activate(stalled[0]->windows()[0]);
  ASSERT_TRUE(probe_->waitForActive(stalled[0]->windows()[0]));
  startAdapter();
  // Every stalled window is asked for, each in front once.
  for (const auto& client : stalled) {
    probe_->activate(client->windows()[0]);
    ASSERT_TRUE(probe_->waitForActive(client->windows()[0]));
  }
  answer("l", "listApps");
  TestClient::Options options;
  options.className = "Plain";
  TestClient plain(*server_, X11Server::testClientPath(), options);
  expectNamedActivatedAndHidden(plain.windows()[0], "org.example.Plain", plain.pid());
  for (const auto& client : stalled) client->requestExit();
}

// The application in front when the adapter starts, named by its entry's StartupWMClass (as
// xcalc's is): the start-up event names it, once, and a `frontmost` sent with the first lines
// names it too. Many entries, so that the naming is not known at once.
TEST_F(NamingConversation, TheWindowInFrontAtStartIsNamedOnce) {
  for (int i = 0; i < 300; ++i) {
    testing::writeDesktopFile(data_ + "/applications/app-" + std::to_string(i) + ".desktop",
                              "App " + std::to_string(i), testing::benchmarkEntryKeys(i));
  }
  writeEntry("org.example.Calc", "Calculator", "Exec=env calc-program\nStartupWMClass=XCalc\n");
  TestClient::Options options;
  options.className = "XCalc";
  options.instance = "xcalc";
  TestClient calc(*server_, X11Server::testClientPath(), options);
  probe_->activate(calc.windows()[0]);
  ASSERT_TRUE(probe_->waitForActive(calc.windows()[0]));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    events_.clear();
    startAdapter();
    const auto front = frontOf(answer("f", "frontmost"));
    ASSERT_TRUE(front);
    EXPECT_EQ(front->bundleId, "org.example.Calc");
    EXPECT_EQ(front->name, "Calculator");
    ASSERT_TRUE(awaitEvent("org.example.Calc", calc.pid())) << "no start-up event naming it";
    // Nothing more: no second event for the same activation.
    while (auto message = nextMessage(1500ms)) {
      if (auto event = frontOf(*message)) events_.push_back(*event);
    }
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].bundleId, "org.example.Calc");
    EXPECT_EQ(events_[0].pid, calc.pid());
    adapter_->closeStdin();
    adapter_->waitForExit();
  }
}

}  // namespace
}  // namespace adapter
