// Tests of the bundle rules: names, suffixes, path components and the innermost bundle.
#include "adapter_core/bundle_path.h"

#include <gtest/gtest.h>

namespace adapter {
namespace {

// Runs tables of literal inputs through the bundle functions and compares exact results, printing
// the input when a row fails. The rows concentrate on edges: a bare suffix, other letter case,
// repeated slashes, nested bundles and paths that stop too early.
TEST(BundlePath, NamesAndSuffixes) {
  struct Case {
    std::string_view name;
    bool isBundle;
    std::string_view stem;
  } cases[] = {
      {"Notes.app", true, "Notes"},   {"a.app.app", true, "a.app"}, {".app", false, ""},
      {"Notes.APP", false, "Notes.APP"}, {"Notes", false, "Notes"},  {"", false, ""},
      {"Notes.app/", false, "Notes.app/"}, {"x.appx", false, "x.appx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BundlePath::isBundleName(c.name), c.isBundle) << c.name;
    // The stem is checked for rejected names too: "a.app.app" loses just one suffix, and
    // "Notes.app/" keeps everything because it ends in a slash.
    EXPECT_EQ(BundlePath::withoutSuffix(c.name), c.stem) << c.name;
  }
}

// "//" gives "/" because stripping stops at one byte, while an empty path stays empty.
TEST(BundlePath, LastComponent) {
  struct Case {
    std::string_view path, last;
  } cases[] = {{"/Applications/Notes.app", "Notes.app"}, {"/Applications/Notes.app//", "Notes.app"},
               {"Notes.app", "Notes.app"}, {"/", "/"}, {"//", "/"}, {"", ""}, {"/a", "a"}};
  for (const auto& c : cases) EXPECT_EQ(BundlePath::lastComponent(c.path), c.last) << c.path;
}

TEST(BundlePath, InnermostBundleOfAnExecutable) {
  struct Case {
    std::string executable;
    std::optional<std::string> bundle;
  } cases[] = {
      {"/opt/Demo.app/Contents/MacOS/demo", "/opt/Demo.app"},
      {"/opt/Demo.app/Contents/MacOS/bin/helper", "/opt/Demo.app"},
      {"/opt/Demo.app/Contents/MacOS/Inner.app/Contents/MacOS/inner",
       "/opt/Demo.app/Contents/MacOS/Inner.app"},
      {"/opt/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/inner",
       "/opt/Outer.app/Contents/Helpers/Inner.app"},
      {"/opt/Outer.app/Contents/MacOS/Inner.app/Contents/Resources/tool", "/opt/Outer.app"},
      {"/opt/My App.app/Contents/MacOS/My App (deleted)", "/opt/My App.app"},
      {"/opt//Demo.app/Contents/MacOS/demo", "/opt//Demo.app"},
      {"/opt/Demo.app/Contents/MacOS/", std::nullopt},
      {"/opt/Demo.app/Contents/MacOS", std::nullopt},
      {"/opt/Demo.app/Contents/Resources/demo", std::nullopt},
      {"/opt/Demo.APP/Contents/MacOS/demo", std::nullopt},
      {"/opt/.app/Contents/MacOS/demo", std::nullopt},
      {"/opt/Demo.app/contents/MacOS/demo", std::nullopt},
      {"/usr/bin/sleep", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BundlePath::bundleOfExecutable(c.executable), c.bundle) << c.executable;
  }
}

}  // namespace
}  // namespace adapter
