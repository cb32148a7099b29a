// Tests of the running applications read from /proc: bundle of an executable, stat parsing, and
// real processes started from test bundles.
#include "mac_adapter/platform/linux/processes/proc_applications.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "mac_adapter/platform/linux/bundles/bundle_layout_testing.h"

namespace adapter {
namespace {

using BundleLayout::TemporaryDirectory;

// A stat line with `comm`, `state` and `startTime` at field 22; the other fields are filler.
std::string statLine(const std::string& comm, const std::string& state, const std::string& start) {
  // Eighteen filler fields stand between the state (field 3) and the start time (field 22),
  // matching index 0 and index 19 in `parseStat`. Adding or dropping one would make the parser
  // read a different field as the start time.
  return "4242 (" + comm + ") " + state + " 1 4242 4242 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 " +
         start + " 9000000 200 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
}

// The names with parentheses check that the last ')' ends the command: "a) Z (b" must not yield
// state Z. The largest 64-bit value must fit, while "12x", "-1" and a two-letter state are
// rejected. The line without parentheses has enough fields and fails only for want of a ')'.
TEST(ProcApplicationsTest, ParseStat) {
  struct Case {
    std::string text;
    std::optional<ProcessStat> expected;
  } cases[] = {
      {statLine("sleep", "S", "123456"), ProcessStat{'S', 123456}},
      {statLine("a) Z (b", "R", "77"), ProcessStat{'R', 77}},
      {statLine("two words", "Z", "18446744073709551615"), ProcessStat{'Z', 18446744073709551615u}},
      {statLine(")", "X", "5"), ProcessStat{'X', 5}},
      {statLine("sleep", "S", "12x"), std::nullopt},
      {statLine("sleep", "S", "-1"), std::nullopt},
      {statLine("sleep", "SS", "1"), std::nullopt},
      {"4242 (sleep) S 1 4242", std::nullopt},
      {"4242 sleep S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProcApplications::parseStat(c.text), c.expected) << c.text;
  }
}

// The empty display name must fall through to the short name instead of being shown as an empty
// string. The last two cases have no names at all, and a trailing slash on the path must not
// change the result.
TEST(ProcApplicationsTest, LocalizedNameFallsBackToTheBundleFileName) {
  BundleInfo both;
  both.displayName = "Shown";
  both.name = "Short";
  BundleInfo nameOnly;
  nameOnly.name = "Short";
  BundleInfo emptyDisplay;
  emptyDisplay.displayName = "";
  emptyDisplay.name = "Short";
  EXPECT_EQ(ProcApplications::localizedName("/opt/Demo.app", both), "Shown");
  EXPECT_EQ(ProcApplications::localizedName("/opt/Demo.app", nameOnly), "Short");
  EXPECT_EQ(ProcApplications::localizedName("/opt/Demo.app", emptyDisplay), "Short");
  EXPECT_EQ(ProcApplications::localizedName("/opt/My Demo.app", BundleInfo{}), "My Demo");
  EXPECT_EQ(ProcApplications::localizedName("/opt/Demo.app/", BundleInfo{}), "Demo");
}

// The applications of the list whose bundle lies in `dir`; the listing's diagnostics are added
// to `diagnostics` when given.
std::vector<RunningApplicationRef> applicationsIn(const std::string& dir,
                                                  std::vector<std::string>* diagnostics = nullptr) {
  BundleInfoCache infos;
  // The line arrives as a view, so emplace_back builds a string of its own that outlives the call.
  // The pointer is captured by value, and null drops the lines.
  auto all = ProcApplications::list(infos, [diagnostics](std::string_view line) {
    if (diagnostics != nullptr) diagnostics->emplace_back(line);
  });
  std::vector<RunningApplicationRef> inside;
  for (auto& application : all) {
    // The listing covers the whole machine, so other programs of this user may be in it. The added
    // slash keeps a sibling directory whose name merely begins with that of `dir` from matching.
    if (application->bundlePath().value_or("").starts_with(dir + "/"))
      inside.push_back(application);
  }
  return inside;
}

// GoogleTest builds a new fixture for each test, so each test has its own `dir_` object, whose
// path `applicationsIn` uses to pick out the processes the test started.
class RunningBundleTest : public ::testing::Test {
 protected:
  TemporaryDirectory dir_;
};

// Covers the ways an executable can relate to a bundle: two processes sharing one bundle, a bundle
// with no plist made for it, a bundle nested in another, and a file outside Contents/MacOS. Five
// sleepers run and four are expected, because the one under Contents/Resources does not qualify.
TEST_F(RunningBundleTest, ListsProcessesStartedFromBundlesInPidOrder) {
  const auto test = BundleLayout::makeBundle(dir_.path(), "Test.app", R"(
    <key>CFBundleIdentifier</key><string>org.demo.test</string>
    <key>CFBundleName</key><string>Test</string>
    <key>LSUIElement</key><true/>)");
  // No makeBundle call here, so the expected entry has no identifier, takes its name from the file
  // name and has the regular policy.
  const auto plain = dir_.path() + "/Plain.app";
  const auto outer = BundleLayout::makeBundle(
      dir_.path(), "Outer.app", "<key>CFBundleIdentifier</key><string>org.demo.outer</string>");
  // This bundle sits inside the Contents/MacOS of Outer.app, so both enclose the executable. The
  // expected entry carries the inner path and identifier, which shows that the nearest bundle
  // wins. Its plist is binary, so that format is read as well.
  const auto inner =
      BundleLayout::makeBundle(outer + "/Contents/MacOS", "Inner.app",
                               "<key>CFBundleIdentifier</key><string>org.demo.inner</string>",
                               BundleLayout::PlistFormat::binary);
  BundleLayout::installSleeper(test + "/Contents/MacOS/test");
  BundleLayout::installSleeper(plain + "/Contents/MacOS/plain");
  BundleLayout::installSleeper(inner + "/Contents/MacOS/inner");
  BundleLayout::installSleeper(dir_.path() + "/Loose.app/Contents/Resources/loose");

  auto first = BundleLayout::runSleeper(test + "/Contents/MacOS/test");
  auto innerProcess = BundleLayout::runSleeper(inner + "/Contents/MacOS/inner");
  auto plainProcess = BundleLayout::runSleeper(plain + "/Contents/MacOS/plain");
  auto second = BundleLayout::runSleeper(test + "/Contents/MacOS/test");
  auto loose = BundleLayout::runSleeper(dir_.path() + "/Loose.app/Contents/Resources/loose");

  struct Seen {
    std::int32_t pid;
    std::optional<std::string> bundleId, name, path;
    ActivationPolicy policy;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> expected = {
      {first.pid(), "org.demo.test", "Test", test, ActivationPolicy::accessory},
      {innerProcess.pid(), "org.demo.inner", "Inner", inner, ActivationPolicy::regular},
      {plainProcess.pid(), std::nullopt, "Plain", plain, ActivationPolicy::regular},
      {second.pid(), "org.demo.test", "Test", test, ActivationPolicy::accessory},
  };
  // Pids can wrap around, so the order in which the sleepers started need not be their pid order.
  // Sorting makes the expectation hold either way.
  std::sort(expected.begin(), expected.end(),
            [](const Seen& a, const Seen& b) { return a.pid < b.pid; });

  std::vector<Seen> seen;
  for (const auto& application : applicationsIn(dir_.path())) {
    seen.push_back({application->processIdentifier(), application->bundleIdentifier(),
                    application->localizedName(), application->bundlePath(),
                    application->activationPolicy()});
    EXPECT_FALSE(application->isTerminated());
    EXPECT_TRUE(application->isHidden());
    EXPECT_FALSE(application->hide());
  }
  // A size mismatch has to end the test here, because the loop below indexes `expected` by
  // positions in `seen`.
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_TRUE(seen[i] == expected[i])
        << "at " << i << ": pid " << seen[i].pid << " " << seen[i].path.value_or("")
        << ", expected pid " << expected[i].pid << " " << *expected[i].path;
  }

  BundleInfoCache infos;
  // Checks the order again on the unfiltered listing, which may also hold processes this test did
  // not start.
  const auto all = ProcApplications::list(infos);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const auto& a, const auto& b) {
    return a->processIdentifier() < b->processIdentifier();
  }));
}

// The adapter's own process, once it gave up its presence, is prohibited; another process of
// the same bundle keeps the policy the bundle declares.
TEST_F(RunningBundleTest, TheProhibitedProcessWhateverItsBundleDeclares) {
  // The plist sets no policy key, so the declared policy is regular and a prohibited result can
  // come only from the pid passed to `list`.
  const auto app = BundleLayout::makeBundle(
      dir_.path(), "App.app", "<key>CFBundleIdentifier</key><string>org.demo.app</string>");
  BundleLayout::installSleeper(app + "/Contents/MacOS/app");
  auto own = BundleLayout::runSleeper(app + "/Contents/MacOS/app");
  auto other = BundleLayout::runSleeper(app + "/Contents/MacOS/app");
  BundleInfoCache infos;
  std::map<std::int32_t, ActivationPolicy> policies;
  // The empty function stands for no diagnostics; `bundleProcess` tests it before calling.
  for (const auto& application : ProcApplications::list(infos, {}, own.pid())) {
    if (application->bundlePath() == app) {
      policies[application->processIdentifier()] = application->activationPolicy();
    }
  }
  // Comparing whole maps also fails when either process is missing or a third one runs from the
  // bundle.
  EXPECT_EQ(policies,
            (std::map<std::int32_t, ActivationPolicy>{{own.pid(), ActivationPolicy::prohibited},
                                                      {other.pid(), ActivationPolicy::regular}}));
}

TEST_F(RunningBundleTest, ABundlePathThatIsNotUTF8IsLeftOutWithADiagnostic) {
  const auto good = BundleLayout::makeBundle(
      dir_.path(), "Good.app", "<key>CFBundleIdentifier</key><string>org.demo.good</string>");
  // The byte 0xff occurs in no valid UTF-8 text, yet Linux file names may hold it. The escape ends
  // before the dot, since a dot is not a hex digit.
  const auto bad = BundleLayout::makeBundle(
      dir_.path(), "Bad\xff.app", "<key>CFBundleIdentifier</key><string>org.demo.bad</string>");
  BundleLayout::installSleeper(good + "/Contents/MacOS/good");
  BundleLayout::installSleeper(bad + "/Contents/MacOS/bad");
  auto goodProcess = BundleLayout::runSleeper(good + "/Contents/MacOS/good");
  auto badProcess = BundleLayout::runSleeper(bad + "/Contents/MacOS/bad");

  std::vector<std::string> diagnostics;
  const auto running = applicationsIn(dir_.path(), &diagnostics);
  // The well-formed neighbour must still be listed: one bad path leaves out its own process and
  // not the rest.
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0]->bundlePath(), good);
  // Other processes on the machine may be reported too.
  const std::string expected = "left out the running process " + std::to_string(badProcess.pid()) +
                               ", whose bundle path is not valid UTF-8";
  EXPECT_NE(std::find(diagnostics.begin(), diagnostics.end(), expected), diagnostics.end());
}

// Two processes of one bundle end in different ways. The killed but unreaped one keeps its stat
// file with state Z, while the reaped one loses its /proc entry, so the two reach different
// conditions in `isTerminated`.
TEST_F(RunningBundleTest, TerminatedOnceReapedOrAZombie) {
  const auto test = BundleLayout::makeBundle(
      dir_.path(), "Test.app", "<key>CFBundleIdentifier</key><string>org.demo.test</string>");
  BundleLayout::installSleeper(test + "/Contents/MacOS/test");
  auto zombie = BundleLayout::runSleeper(test + "/Contents/MacOS/test");
  auto reaped = BundleLayout::runSleeper(test + "/Contents/MacOS/test");

  const auto running = applicationsIn(dir_.path());
  ASSERT_EQ(running.size(), 2u);
  // Must hold before the kills: the answer latches, so a true given here would make the later
  // checks pass without proving anything.
  for (const auto& application : running) EXPECT_FALSE(application->isTerminated());

  zombie.killAndAwaitZombie();
  reaped.killAndReap();
  for (const auto& application : running) {
    EXPECT_TRUE(application->isTerminated()) << application->processIdentifier();
  }
  // The zombie's /proc entry is still there, but it is not listed as running.
  EXPECT_TRUE(applicationsIn(dir_.path()).empty());
  // Reaping removes the zombie's entry too. The objects from the first listing must go on
  // answering true, now from the stored flag without reading /proc.
  zombie.killAndReap();
  for (const auto& application : running) EXPECT_TRUE(application->isTerminated());
}

TEST_F(RunningBundleTest, OnlyProcessesOfTheSameUser) {
  // GTEST_SKIP returns from the test body, so nothing below runs without root.
  if (geteuid() != 0) GTEST_SKIP() << "starting a process as another user needs root";
  const uid_t nobody = 65534;
  const auto test = BundleLayout::makeBundle(
      dir_.path(), "Test.app", "<key>CFBundleIdentifier</key><string>org.demo.test</string>");
  BundleLayout::installSleeper(test + "/Contents/MacOS/test");
  // The other user has to pass through the directory and execute the file, so both are opened up
  // before the sleeper starts.
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
  std::filesystem::permissions(test + "/Contents/MacOS/test", std::filesystem::perms::all);
  // Both processes run the same file from the same bundle, so the user id is the only thing that
  // can keep this one out of the listing.
  auto other = BundleLayout::runSleeper(test + "/Contents/MacOS/test", nobody);
  auto own = BundleLayout::runSleeper(test + "/Contents/MacOS/test");

  const auto running = applicationsIn(dir_.path());
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0]->processIdentifier(), own.pid());
}

// Uses the test's own process, which is certainly alive, so only the start time can make the
// answers differ. Adding 1 imitates a pid that now belongs to another process. The bundle path
// need not exist, because `isTerminated` looks only at the pid and the start time.
TEST(ProcApplicationTest, AnotherStartTimeMeansAnotherProcess) {
  const auto self = ProcApplications::readStat(getpid());
  // The start time is dereferenced below, so the test has to stop here if the stat could not be
  // read.
  ASSERT_TRUE(self.has_value());
  const ProcApplication same(getpid(), self->startTime, "/opt/Self.app", BundleInfo{});
  const ProcApplication reused(getpid(), self->startTime + 1, "/opt/Self.app", BundleInfo{});
  EXPECT_FALSE(same.isTerminated());
  EXPECT_TRUE(reused.isTerminated());
}

}  // namespace
}  // namespace adapter
