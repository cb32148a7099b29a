// A conversation with the built adapter while desktop entries name files on a file system that
// never answers: programs, a linked entry, a linked mimeapps.list and icons.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <map>
#include <memory>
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
  // Either step may be missing: no value, or a value without apps, leaves the list null instead of
  // following a null pointer.
  const JSONValue* value = answer["value"];
  const JSONValue* list = value != nullptr ? (*value)["apps"] : nullptr;
  // An answer of the wrong shape is recorded as a failure together with its whole text.
  // ADD_FAILURE does not end the test, so the caller goes on with an empty list.
  if (list == nullptr || list->arrayValue() == nullptr) {
    ADD_FAILURE() << answer.protocolLine();
    return ids;
  }
  for (const auto& app : *list->arrayValue()) {
    // Only entries of the test's own folders count, so whatever else the adapter lists cannot
    // change the expected IDs. A path that is not a string becomes empty and is passed over by a
    // non-empty prefix.
    if (!std::string(app["path"]->stringValue().value_or("")).starts_with(prefix)) continue;
    ids.emplace_back(app["bundleId"]->stringValue().value_or(""));
  }
  return ids;
}

/// The centre pixel of the icon an appIcon answer carries.
std::optional<testing::Rgba> centreOf(const JSONValue& answer) {
  const JSONValue* value = answer["value"];
  const JSONValue* png = value != nullptr ? (*value)["pngBase64"] : nullptr;
  // Nothing is returned when the answer has no icon, when it is not a string, or when its bytes do
  // not decode as PNG, so a caller can test the result alone for having got a readable picture.
  if (png == nullptr || !png->stringValue()) return std::nullopt;
  const auto image =
      PngCodec::decode(testing::bytesOf(testing::base64Decode(*png->stringValue()).value_or("")));
  if (!image) return std::nullopt;
  // In a picture of 32 by 32 this is the pixel at (16, 16), well away from edges that scaling
  // could blend.
  return testing::pixelAt(*image, image->width / 2, image->height / 2);
}

std::string idOf(const JSONValue& answer) {
  const JSONValue* id = answer["id"];
  // An answer without a string ID gives an empty string, which the tests' maps keep as a key of
  // its own.
  return id != nullptr ? std::string(id->stringValue().value_or("")) : std::string();
}

long long millisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

/// A temporary desktop of entries, a plain one with a red icon among them, and the adapter on it.
class StalledPathConversation : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp returns from it at once and keeps the test body from running, so no test
    // goes on without a stalled path.
    if (!stalled_.skipReason().empty()) GTEST_SKIP() << stalled_.skipReason();
    testing::writeFile(red_,
                       testing::textOf(testing::pngOf(testing::solidImage(8, {255, 0, 0, 255}))));
    writeDesktopFile(system_ + "plain.desktop", "Plain", "Icon=" + red_ + "\n");
  }

  void startAdapter() {
    testing::ChildProcess::Options options;
    // Data and configuration folders all lie under the temporary root, so the entries and lists
    // read through these variables are the ones a test wrote.
    options.environment = {"HOME=" + root_ + "/home",
                           "XDG_DATA_HOME=" + root_ + "/data",
                           "XDG_DATA_DIRS=" + root_ + "/system",
                           "XDG_CONFIG_HOME=" + root_ + "/config",
                           "XDG_CONFIG_DIRS=" + root_ + "/etc",
                           "PATH=" + root_ + "/bin",
                           "DISPLAY="};
    adapter_ = std::make_unique<testing::ChildProcess>(std::vector<std::string>{MAC_ADAPTER_BINARY},
                                                       options);
    // Taking the ready line here leaves only answers to commands for later reads. A failed ASSERT
    // returns from this helper alone, not from the test that called it.
    ASSERT_EQ(adapter_->readLines(1).size(), 1u) << "the ready line";
  }

  /// The next `count` lines, read for at most 15 s: generous for a busy machine, and far below
  /// the for ever of a look-up without a deadline.
  std::vector<JSONValue> answers(std::size_t count) {
    std::vector<JSONValue> parsed;
    // Fewer lines than asked come back when time runs out, so callers check the size before they
    // index. A line that does not parse still takes its place as a default value, which keeps the
    // count true.
    for (const auto& line : adapter_->readLines(count, 15s)) {
      parsed.push_back(JSONValue::parse(line).value_or(JSONValue()));
    }
    return parsed;
  }

  /// The diagnostics of giving up on a look-up, once the adapter has ended.
  std::size_t givenUp() {
    // Closing the input is what lets the adapter end, and its error output is read only from the
    // finished process. This therefore comes last in a test, after every command.
    adapter_->closeStdin();
    const auto exit = adapter_->waitForExit();
    EXPECT_EQ(exit.status, 0);
    std::size_t given = 0;
    for (const auto& line : testing::splitLines(exit.err)) {
      if (line.find("gave up on") != std::string::npos) ++given;
    }
    return given;
  }

  // Members are built in this order: the folder gives root_, from which system_ and red_ are made,
  // so dir_ must stay ahead of them. The adapter, declared last, is destroyed first, while the
  // folder and the stalled root still exist.
  testing::StalledRoot stalled_;
  testing::TemporaryDirectory dir_;
  std::string root_ = dir_.path();
  std::string system_ = root_ + "/system/applications/";
  std::string red_ = root_ + "/red.png";
  std::unique_ptr<testing::ChildProcess> adapter_;
};

TEST_F(StalledPathConversation, EntriesNamingFilesThatNeverAnswerAreLeftOutAndHoldUpNothing) {
  const std::string stalled = stalled_.path();
  writeDesktopFile(system_ + "pictured.desktop", "Pictured", "Icon=" + stalled + "\n");
  writeDesktopFile(system_ + "tried.desktop", "Tried", "TryExec=" + stalled + "\n");
  writeDesktopFile(system_ + "started.desktop", "Started", "Exec=" + stalled + " %U\n");
  // Here the entry file itself is the stalled path, whereas the three above can be read and only
  // name it.
  ASSERT_EQ(symlink(stalled.c_str(), (system_ + "linked.desktop").c_str()), 0);
  // symlink creates no parent folder, so the config folder must exist first. The applications
  // folder is already there from the entries written above.
  testing::makeDirectories(root_ + "/config");
  ASSERT_EQ(symlink(stalled.c_str(), (root_ + "/config/mimeapps.list").c_str()), 0);
  ASSERT_EQ(symlink(stalled.c_str(), (system_ + "mimeapps.list").c_str()), 0);
  startAdapter();

  auto started = Clock::now();
  adapter_->write(testing::commandLine("a", "listApps"));
  auto lines = answers(1);
  const auto firstListing = millisecondsSince(started);
  ASSERT_EQ(lines.size(), 1u) << "listApps answered";
  // A stalled icon does not cost an entry its place, so pictured stays. The entries with a stalled
  // TryExec, a stalled Exec or a stalled file of their own are missing.
  EXPECT_EQ(entriesUnder(lines[0], root_), (std::vector<std::string>{"pictured", "plain"}));

  started = Clock::now();
  adapter_->write(testing::commandLine("b", "listApps") +
                  testing::commandLine("i", "appIcon", R"(,"bundleId":"pictured","size":32)") +
                  testing::commandLine("j", "appIcon", R"(,"bundleId":"plain","size":32)") +
                  testing::commandLine("h", "hide", R"(,"bundleId":"plain")") +
                  testing::commandLine("p", "ping"));
  lines = answers(5);
  const auto rest = millisecondsSince(started);
  ASSERT_EQ(lines.size(), 5u) << "listApps, both icons, hide and ping answered";
  std::map<std::string, JSONValue> byId;
  // Answers are looked up by ID because the five commands go out in one write and their answers
  // may come in another order.
  for (const auto& line : lines) byId[idOf(line)] = line;
  EXPECT_EQ(entriesUnder(byId["b"], root_), (std::vector<std::string>{"pictured", "plain"}));
  EXPECT_EQ(centreOf(byId["j"]), (testing::Rgba{255, 0, 0, 255}));
  EXPECT_TRUE(centreOf(byId["i"])) << "the generic icon";
  EXPECT_NE(byId["h"]["value"], nullptr) << byId["h"].protocolLine();
  // Six places lead to the same stalled path: an icon, a TryExec, an Exec and three links. Two
  // listings and an icon request later, it has still been reported only once.
  EXPECT_EQ(givenUp(), 1u) << "one diagnostic for the path that does not answer";
  // The times are printed for a reader and decide nothing; the only limit is the wait in answers.
  std::cout << "first listApps " << firstListing << " ms; then listApps, two appIcon, hide "
            << "and ping " << rest << " ms\n";
}

TEST_F(StalledPathConversation, AnIconFileThatNeverAnswersHoldsUpOnlyItsOwnAnswer) {
  writeDesktopFile(system_ + "pictured.desktop", "Pictured", "Icon=" + stalled_.path() + "\n");
  startAdapter();
  adapter_->write(testing::commandLine("a", "listApps"));
  // The listing's answer is taken here so that the next three lines read are those of the two
  // icons and the ping.
  ASSERT_EQ(answers(1).size(), 1u);

  // The other application's icon and the ping, sent after it, come first.
  const auto started = Clock::now();
  adapter_->write(testing::commandLine("i", "appIcon", R"(,"bundleId":"pictured","size":32)"));
  // The pause of 200,000 microseconds, 200 ms, gives the adapter time to take up the stalled icon
  // before the other commands arrive.
  usleep(200'000);
  adapter_->write(testing::commandLine("j", "appIcon", R"(,"bundleId":"plain","size":32)") +
                  testing::commandLine("p", "ping"));
  auto lines = answers(3);
  const auto all = millisecondsSince(started);
  ASSERT_EQ(lines.size(), 3u) << "both icons and the ping answered";
  std::map<std::string, std::size_t> order;
  // Each ID is mapped to its place of arrival: answers in the order j, p, i give 0, 1 and 2, so a
  // smaller number means an earlier answer.
  for (std::size_t i = 0; i < lines.size(); ++i) order[idOf(lines[i])] = i;
  // Three different IDs must be present, as a repeated one would overwrite its earlier place and
  // leave fewer keys.
  ASSERT_EQ(order.size(), 3u);
  EXPECT_LT(order["j"], order["i"]) << "the other application's icon waited for nothing";
  EXPECT_LT(order["p"], order["i"]);
  EXPECT_EQ(centreOf(lines[order["j"]]), (testing::Rgba{255, 0, 0, 255}));
  EXPECT_TRUE(centreOf(lines[order["i"]])) << "the generic icon";

  // Asked again while its look-up is still held: answered at once, with no new diagnostic.
  adapter_->write(testing::commandLine("k", "appIcon", R"(,"bundleId":"pictured","size":32)"));
  lines = answers(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(centreOf(lines[0]));
  // Both requests for the stalled icon together leave a single diagnostic.
  EXPECT_EQ(givenUp(), 1u);
  std::cout << "appIcon of the stalled icon, with another's sent 200 ms after it: " << all
            << " ms for the three answers\n";
}

}  // namespace
}  // namespace adapter
