// Whole conversations with the built adapter over a real home directory: the application list,
// icons and hiding as the parent sees them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "adapter_core/json_value.h"
#include "mac_adapter/child_process_testing.h"
#include "mac_adapter/platform/linux/bundles/bundle_layout_testing.h"
#include "mac_adapter/platform/linux/icons/generic_icon.h"
#include "mac_adapter/platform/linux/icons/icon_files_testing.h"
#include "mac_adapter/platform/linux/icons/png_codec.h"
#include "mac_adapter/protocol_lines_testing.h"

namespace adapter {
namespace {

using BundleLayout::makeBundle;
using BundleLayout::PlistFormat;
using BundleLayout::TemporaryDirectory;
using ::testing::HasSubstr;

const std::string adapterBinary = MAC_ADAPTER_BINARY;

std::string command(const std::string& id, const std::string& name, const std::string& extra = "") {
  return testing::commandLine(id, name, extra);
}

std::string appIcon(const std::string& id, const std::string& bundleId, int size) {
  return command(id, "appIcon",
                 R"(,"bundleId":")" + bundleId + R"(","size":)" + std::to_string(size));
}

std::string hide(const std::string& id, const std::string& bundleId) {
  return command(id, "hide", R"(,"bundleId":")" + bundleId + "\"");
}

std::string identified(const std::string& bundleId, const std::string& more = "") {
  return "<key>CFBundleIdentifier</key><string>" + bundleId + "</string>" + more;
}

const std::string httpsScheme = R"(
  <key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key>
    <array><string>https</string></array></dict></array>)";
const std::string htmlContentType = R"(
  <key>CFBundleDocumentTypes</key><array><dict><key>LSItemContentTypes</key>
    <array><string>public.html</string></array></dict></array>)";
const std::string htmExtension = R"(
  <key>CFBundleDocumentTypes</key><array><dict><key>CFBundleTypeExtensions</key>
    <array><string>htm</string></array></dict></array>)";

std::string iconFile(const std::string& name) {
  return "<key>CFBundleIconFile</key><string>" + name + "</string>";
}

/// Writes a `side` x `side` PNG of one opaque colour to `path`.
void writeSolidPng(const std::string& path, int side, std::uint8_t red, std::uint8_t green,
                   std::uint8_t blue) {
  testing::writeFile(
      path, testing::textOf(testing::pngOf(testing::solidImage(side, {red, green, blue, 255}))));
}

/// The answers of a conversation by id, and the lines without one.
struct Answers {
  std::map<std::string, JSONValue> byId;
  std::vector<std::string> others;

  explicit Answers(const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
      auto message = JSONValue::parse(line);
      const JSONValue* id = message ? (*message)["id"] : nullptr;
      if (id != nullptr && id->stringValue()) {
        byId.emplace(std::string(*id->stringValue()), *message);
      } else {
        others.push_back(line);
      }
    }
  }

  /// The `value` of the successful answer `id`; a failed test when there is none.
  JSONValue value(const std::string& id) const {
    const auto found = byId.find(id);
    if (found == byId.end()) {
      ADD_FAILURE() << "no answer " << id;
      return {};
    }
    const JSONValue* ok = found->second["ok"];
    const JSONValue* value = found->second["value"];
    EXPECT_TRUE(ok != nullptr && ok->boolValue() == true) << found->second.protocolLine();
    return value != nullptr ? *value : JSONValue();
  }
};

struct App {
  std::string bundleId, name, path;
  bool isBrowser = false;
  bool operator==(const App&) const = default;
};

void PrintTo(const App& app, std::ostream* out) {
  *out << "{" << app.bundleId << ", " << app.name << ", " << app.path << ", " << app.isBrowser
       << "}";
}

/// The applications of a listApps value whose paths lie under `prefix`, in answer order.
/// Other processes on the machine may run bundles of their own, which the list also holds.
std::vector<App> appsUnder(const JSONValue& value, const std::string& prefix) {
  std::vector<App> apps;
  const JSONValue* list = value["apps"];
  if (list == nullptr || list->arrayValue() == nullptr) {
    ADD_FAILURE() << "no apps in " << value.protocolLine();
    return apps;
  }
  for (const auto& item : *list->arrayValue()) {
    App app{std::string(item["bundleId"]->stringValue().value_or("")),
            std::string(item["name"]->stringValue().value_or("")),
            std::string(item["path"]->stringValue().value_or("")),
            item["isBrowser"]->boolValue().value_or(false)};
    if (app.path.starts_with(prefix)) apps.push_back(std::move(app));
  }
  return apps;
}

/// Checks that an appIcon value is a Base64 PNG, 8-bit RGBA, of `size` x `size` pixels, and
/// returns its pixels.
std::optional<RgbaImage> iconImage(const JSONValue& value, int size) {
  const JSONValue* text = value["pngBase64"];
  if (text == nullptr || !text->stringValue()) {
    ADD_FAILURE() << "no pngBase64 in " << value.protocolLine();
    return std::nullopt;
  }
  const auto png = testing::base64Decode(*text->stringValue());
  if (!png || png->size() < 26) {
    ADD_FAILURE() << "not Base64 of a PNG";
    return std::nullopt;
  }
  // IHDR: bit depth 8 and colour type 6 (truecolour with alpha).
  EXPECT_EQ(static_cast<int>((*png)[24]), 8) << "bit depth";
  EXPECT_EQ(static_cast<int>((*png)[25]), 6) << "colour type";
  auto image =
      PngCodec::decode(std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()));
  if (!image) {
    ADD_FAILURE() << "the PNG does not decode";
    return std::nullopt;
  }
  EXPECT_EQ(image->width, size);
  EXPECT_EQ(image->height, size);
  return image;
}

/// The pixel at the centre of `image`, as (r, g, b, a).
std::vector<int> centre(const RgbaImage& image) {
  const std::size_t at =
      (static_cast<std::size_t>(image.height / 2) * image.width + image.width / 2) * 4;
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

testing::ChildProcess::Options withHome(const std::string& home) {
  testing::ChildProcess::Options options;
  options.environment = {"HOME=" + home};
  return options;
}

TEST(WorkspaceConversation, TheHomeApplicationsTheirBrowsersAndIcons) {
  TemporaryDirectory dir;
  const auto home = dir.path() + "/home";
  const auto apps = home + "/Applications";
  // The listed name is the bundle's file name, whatever CFBundleName says.
  makeBundle(apps, "alpha.app",
             identified("org.example.alpha", "<key>CFBundleName</key><string>Z</string>"));
  const auto browser = makeBundle(
      apps, "Browser.app",
      identified("org.example.browser", httpsScheme + htmlContentType + iconFile("Globe.png")));
  writeSolidPng(browser + "/Contents/Resources/Globe.png", 16, 0, 0, 255);
  // Two halves of a browser: https links only, HTML documents only.
  makeBundle(apps, "Half.app", identified("org.example.half", httpsScheme), PlistFormat::binary);
  makeBundle(apps + "/Tools", "Notes.app", identified("org.example.notes", htmExtension),
             PlistFormat::binary);
  makeBundle(apps + "/Tools", "NoId.app", "<key>CFBundleName</key><string>NoId</string>");
  makeBundle(apps, ".Hidden.app", identified("org.example.hidden"));
  makeBundle(apps, "Bad\xff.app", identified("org.example.bad"));

  testing::ChildProcess adapter({adapterBinary}, withHome(home));
  adapter.write(
      command("apps", "listApps") + appIcon("i1", "org.example.browser", 1) +
      appIcon("i64", "org.example.browser", 64) + appIcon("i1024", "org.example.browser", 1024) +
      appIcon("generic", "org.example.half", 64) + appIcon("unknown", "org.example.nowhere", 64));
  adapter.closeStdin();
  const auto exit = adapter.waitForExit();
  EXPECT_EQ(exit.status, 0);
  // The entry whose name is not UTF-8 is left out with a word, not the whole answer.
  EXPECT_THAT(exit.err, HasSubstr("[mac-adapter] left out a directory entry in " + apps +
                                  " whose name is not valid UTF-8\n"));
  const Answers answers(testing::splitLines(exit.out));
  ASSERT_EQ(answers.byId.size(), 6u) << exit.out;

  EXPECT_EQ(appsUnder(answers.value("apps"), dir.path()),
            (std::vector<App>{
                {"org.example.alpha", "alpha", apps + "/alpha.app", false},
                {"org.example.browser", "Browser", apps + "/Browser.app", true},
                {"org.example.half", "Half", apps + "/Half.app", false},
                {"org.example.notes", "Notes", apps + "/Tools/Notes.app", false},
            }));

  for (const auto& [id, size] : {std::pair{"i1", 1}, {"i64", 64}, {"i1024", 1024}}) {
    SCOPED_TRACE(id);
    if (auto image = iconImage(answers.value(id), size)) {
      EXPECT_EQ(centre(*image), (std::vector<int>{0, 0, 255, 255})) << "the bundle's own icon";
    }
  }
  iconImage(answers.value("generic"), 64);
  EXPECT_TRUE(answers.value("unknown").isNull());
}

TEST(WorkspaceConversation, ARunningApplicationOutsideTheRootsUntilItExits) {
  TemporaryDirectory dir;
  const auto home = dir.path() + "/home";  // without an Applications folder
  const auto run =
      makeBundle(dir.path() + "/Elsewhere", "Run.app",
                 identified("org.example.run", "<key>CFBundleName</key><string>Runner</string>" +
                                                   iconFile("Run.png")));
  BundleLayout::installSleeper(run + "/Contents/MacOS/run");
  writeSolidPng(run + "/Contents/Resources/Run.png", 8, 255, 0, 0);
  auto running = BundleLayout::runSleeper(run + "/Contents/MacOS/run");
  // A running bundle whose path is not UTF-8 is left out, not the whole answer.
  const auto bad =
      makeBundle(dir.path() + "/Elsewhere", "Bad\xff.app", identified("org.example.bad"));
  BundleLayout::installSleeper(bad + "/Contents/MacOS/bad");
  auto badRunning = BundleLayout::runSleeper(bad + "/Contents/MacOS/bad");

  testing::ChildProcess adapter({adapterBinary}, withHome(home));
  adapter.write(command("apps", "listApps") + appIcon("icon", "org.example.run", 64) +
                hide("hide", "org.example.run"));
  Answers answers(adapter.readLines(4));
  EXPECT_EQ(answers.others.size(), 1u) << "the ready line";
  EXPECT_EQ(appsUnder(answers.value("apps"), dir.path()),
            (std::vector<App>{{"org.example.run", "Run", run, false}}));
  if (auto image = iconImage(answers.value("icon"), 64)) {
    EXPECT_EQ(centre(*image), (std::vector<int>{255, 0, 0, 255})) << "the running bundle's icon";
  }
  EXPECT_EQ(answers.value("hide"),
            JSONValue(JSONValue::Object{{"hidden", true}, {"running", true}}));

  running.killAndReap();
  adapter.write(hide("after", "org.example.run") + command("appsAfter", "listApps") +
                appIcon("iconAfter", "org.example.run", 64));
  adapter.closeStdin();
  const auto exit = adapter.waitForExit();
  EXPECT_EQ(exit.status, 0);
  EXPECT_THAT(exit.err, HasSubstr("[mac-adapter] left out the running process " +
                                  std::to_string(badRunning.pid()) +
                                  ", whose bundle path is not valid UTF-8\n"));
  answers = Answers(testing::splitLines(exit.out));
  EXPECT_EQ(answers.value("after"),
            JSONValue(JSONValue::Object{{"hidden", false}, {"running", false}}));
  EXPECT_TRUE(appsUnder(answers.value("appsAfter"), dir.path()).empty());
  EXPECT_TRUE(answers.value("iconAfter").isNull());
}

TEST(WorkspaceConversation, EndOfInputExitsOnTimeBehindABacklogOfLargeIcons) {
  TemporaryDirectory dir;
  const auto home = dir.path() + "/home";
  const auto app = makeBundle(home + "/Applications", "Big.app",
                              identified("org.example.big", iconFile("Big.png")));
  writeSolidPng(app + "/Contents/Resources/Big.png", 1024, 0, 128, 0);
  // Thousands of large icons hold the drawing for far longer than five seconds: their sizes
  // cycle through more than the icon cache keeps, so each one is drawn afresh.
  std::string input;
  for (int i = 0; i < 3000; ++i) input += appIcon("icon", "org.example.big", 1024 - i % 400);

  const auto start = std::chrono::steady_clock::now();
  testing::ChildProcess adapter({adapterBinary}, withHome(home));
  adapter.write(input);
  adapter.closeStdin();
  const auto exit = adapter.waitForExit(std::chrono::seconds(60));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(exit.status, 0);
  EXPECT_LT(elapsed, std::chrono::seconds(9)) << "the deadline waited for the backlog";
  const auto lines = testing::splitLines(exit.out);
  EXPECT_LT(lines.size(), 3001u) << "every icon was drawn: the backlog was too small to show it";
  for (const auto& line : lines) EXPECT_TRUE(JSONValue::parse(line)) << "a cut line";
  EXPECT_EQ(exit.out.back(), '\n');
}

// Icons that would cost more decoding than one icon may are drawn generic, each with one line
// on standard error; a large icon within the budget is scaled down to every size.
TEST(WorkspaceConversation, IconsPastTheDecodingBudgetAreGeneric) {
  TemporaryDirectory dir;
  const auto home = dir.path() + "/home";
  const auto apps = home + "/Applications";
  const testing::Bytes huge = testing::compactSolidPng(4096, {30, 60, 90, 255});
  const auto declared =
      makeBundle(apps, "Declared.app", identified("org.example.declared", iconFile("icon.png")));
  testing::writeFile(declared + "/Contents/Resources/icon.png", testing::textOf(huge));
  const auto broken =
      makeBundle(apps, "Broken.app", identified("org.example.broken", iconFile("Broken")));
  const std::vector<testing::IcnsFileEntry> entries(
      40, testing::IcnsFileEntry{"ic10", testing::brokenInLastRow(huge)});
  testing::writeFile(broken + "/Contents/Resources/Broken.icns",
                     testing::textOf(testing::icnsFile(entries)));
  const auto large =
      makeBundle(apps, "Large.app", identified("org.example.large", iconFile("large.png")));
  testing::writeFile(large + "/Contents/Resources/large.png",
                     testing::textOf(testing::compactSolidPng(2048, {200, 100, 50, 255})));

  const int sizes[] = {1, 64, 1024};
  std::string input;
  for (const char* name : {"declared", "broken", "large"}) {
    for (int size : sizes) {
      input += appIcon(std::string(name) + std::to_string(size), std::string("org.example.") + name,
                       size);
    }
  }
  testing::ChildProcess adapter({adapterBinary}, withHome(home));
  adapter.write(input + command("front", "frontmost"));
  // End of input only once everything is answered: commands still running five seconds after
  // it are abandoned, and under a sanitizer these icons can take longer than that.
  auto lines = adapter.readLines(1 + 9 + 1, std::chrono::seconds(120));
  adapter.closeStdin();
  const auto exit = adapter.waitForExit(std::chrono::seconds(60));
  EXPECT_EQ(exit.status, 0);
  for (auto& line : testing::splitLines(exit.out)) lines.push_back(std::move(line));
  const Answers answers(lines);
  EXPECT_TRUE(answers.value("front").isNull()) << "no display, no frontmost application";
  for (int size : sizes) {
    SCOPED_TRACE(size);
    for (const char* name : {"declared", "broken"}) {
      if (auto image = iconImage(answers.value(name + std::to_string(size)), size)) {
        EXPECT_EQ(*image, GenericIcon::render(size)) << name;
      }
    }
    if (auto image = iconImage(answers.value("large" + std::to_string(size)), size)) {
      EXPECT_EQ(*image, testing::solidImage(size, {200, 100, 50, 255}));
    }
  }
  for (const auto& path :
       {declared + "/Contents/Resources/icon.png", broken + "/Contents/Resources/Broken.icns"}) {
    const std::string line = "[mac-adapter] the icon file " + path +
                             " needs more decoding than one icon may take; drawing the generic "
                             "icon\n";
    std::size_t count = 0;
    for (auto at = exit.err.find(line); at != std::string::npos; at = exit.err.find(line, at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, 3u) << "one line per icon drawn: " << exit.err;
  }
}

// The adapter keeps what it knows of the installed bundles between commands; a change on disk
// is still seen by the very next command, lookups and the listing alike.
TEST(WorkspaceConversation, ChangesOnDiskAreSeenByTheNextCommand) {
  TemporaryDirectory dir;
  const auto home = dir.path() + "/home";
  const auto apps = home + "/Applications";
  makeBundle(apps, "Old.app", identified("org.example.old"));
  const std::string browserPlist =
      identified("org.example.web", httpsScheme + htmlContentType + iconFile("Globe.png"));

  testing::ChildProcess adapter({adapterBinary}, withHome(home));
  ASSERT_EQ(adapter.readLines(1).size(), 1u) << "the ready line";
  // Sends one command and waits for its answer's value.
  const auto answer = [&](const std::string& line) {
    adapter.write(line);
    const auto lines = adapter.readLines(1);
    if (lines.empty()) {
      ADD_FAILURE() << "no answer to " << line;
      return JSONValue();
    }
    const Answers answers(lines);
    return answers.byId.empty() ? JSONValue() : answers.value(answers.byId.begin()->first);
  };
  const auto listed = [&] { return appsUnder(answer(command("apps", "listApps")), dir.path()); };
  const App old{"org.example.old", "Old", apps + "/Old.app", false};

  EXPECT_EQ(listed(), std::vector<App>{old});
  EXPECT_TRUE(answer(appIcon("icon", "org.example.web", 8)).isNull());

  const auto web = makeBundle(apps + "/Internet", "Web.app", browserPlist);
  writeSolidPng(web + "/Contents/Resources/Globe.png", 8, 0, 0, 255);
  if (auto image = iconImage(answer(appIcon("icon", "org.example.web", 8)), 8)) {
    EXPECT_EQ(centre(*image), (std::vector<int>{0, 0, 255, 255}));
  }
  EXPECT_EQ(listed(), (std::vector<App>{old, {"org.example.web", "Web", web, true}}));

  std::filesystem::rename(web, apps + "/Browser.app");
  EXPECT_EQ(listed(),
            (std::vector<App>{{"org.example.web", "Browser", apps + "/Browser.app", true}, old}));

  BundleLayout::writeFile(apps + "/Browser.app/Contents/Info.plist",
                          BundleLayout::infoPlistXML(identified("org.example.web", httpsScheme)));
  EXPECT_EQ(listed(),
            (std::vector<App>{{"org.example.web", "Browser", apps + "/Browser.app", false}, old}));
  iconImage(answer(appIcon("icon", "org.example.web", 8)), 8);

  std::filesystem::remove_all(apps + "/Browser.app");
  EXPECT_TRUE(answer(appIcon("icon", "org.example.web", 8)).isNull());
  EXPECT_EQ(listed(), std::vector<App>{old});
}

// An iPhone or iPad application installed on a Mac is a wrapper without Contents: it is listed
// at the wrapper's path, by what the bundle its WrappedBundle link leads to declares, and
// that bundle's changes are seen by the next command.
TEST(WorkspaceConversation, AWrappedApplicationIsListedByItsWrappedBundle) {
  TemporaryDirectory dir;
  const auto home = dir.path() + "/home";
  const auto apps = home + "/Applications";
  const auto phone = BundleLayout::makeWrappedBundle(
      apps, "Phone.app", identified("org.example.phone", httpsScheme + htmlContentType));

  testing::ChildProcess adapter({adapterBinary}, withHome(home));
  ASSERT_EQ(adapter.readLines(1).size(), 1u) << "the ready line";
  const auto answer = [&](const std::string& line) {
    adapter.write(line);
    const Answers answers(adapter.readLines(1));
    return answers.byId.empty() ? JSONValue() : answers.value(answers.byId.begin()->first);
  };
  const auto listed = [&] { return appsUnder(answer(command("apps", "listApps")), dir.path()); };

  EXPECT_EQ(listed(), (std::vector<App>{{"org.example.phone", "Phone", phone, true}}));
  // Its icon lies in the iOS bundle's asset catalogue, which is not read: the generic one.
  iconImage(answer(appIcon("icon", "org.example.phone", 8)), 8);

  BundleLayout::writeFile(phone + "/Wrapper/Phone.app/Info.plist",
                          BundleLayout::infoPlistXML(identified("org.example.phone2")));
  EXPECT_EQ(listed(), (std::vector<App>{{"org.example.phone2", "Phone", phone, false}}));
}

// A parent ships the adapter inside its own bundle, or in a helper bundle of its own. Run from
// there, the adapter is a process of that bundle, yet it never lists itself; another process
// of the same bundle is listed.
TEST(WorkspaceConversation, TheAdapterNeverListsItself) {
  TemporaryDirectory dir;
  const auto home = dir.path() + "/home";
  const auto parent =
      makeBundle(dir.path() + "/Elsewhere", "Parent.app", identified("org.example.parent"));
  const auto helper =
      makeBundle(parent + "/Contents/Helpers", "Adapter.app", identified("org.example.adapter"));
  for (const auto& [bundle, bundleId] :
       {std::pair{parent, "org.example.parent"}, {helper, "org.example.adapter"}}) {
    SCOPED_TRACE(bundle);
    const auto executable = bundle + "/Contents/MacOS/mac-adapter";
    BundleLayout::makeDirectories(bundle + "/Contents/MacOS");
    std::filesystem::copy_file(adapterBinary, executable);
    {
      testing::ChildProcess adapter({executable}, withHome(home));
      adapter.write(command("apps", "listApps"));
      adapter.closeStdin();
      const auto exit = adapter.waitForExit();
      EXPECT_EQ(exit.status, 0);
      EXPECT_TRUE(
          appsUnder(Answers(testing::splitLines(exit.out)).value("apps"), dir.path()).empty());
    }
    BundleLayout::installSleeper(bundle + "/Contents/MacOS/other");
    auto other = BundleLayout::runSleeper(bundle + "/Contents/MacOS/other");
    testing::ChildProcess adapter({executable}, withHome(home));
    adapter.write(command("apps", "listApps"));
    adapter.closeStdin();
    const auto exit = adapter.waitForExit();
    const std::string name = bundle == parent ? "Parent" : "Adapter";
    EXPECT_EQ(appsUnder(Answers(testing::splitLines(exit.out)).value("apps"), dir.path()),
              (std::vector<App>{{bundleId, name, bundle, false}}));
  }
}

}  // namespace
}  // namespace adapter
