// Tests of BundleCatalog: scan order, one read per path, lookup by identifier and the handler
// lists.
#include "mac_adapter/platform/linux/bundles/bundle_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "mac_adapter/platform/linux/bundles/bundle_layout_testing.h"
#include "mac_adapter/platform/linux/linux_workspace.h"

namespace adapter {
namespace {

using BundleLayout::makeBundle;
using BundleLayout::PlistFormat;
using BundleLayout::TemporaryDirectory;

// Exercises BundleCatalog over bundles written to a temporary home. The fixture lays them out in
// SetUp and scans them through a fixed listing, so the tests can compare exact paths and their
// order, while the last test uses the real directory listing instead. The string helpers here
// build the dictionary bodies that makeBundle puts into each Info.plist.
std::string identified(const std::string& bundleId, const std::string& more = "") {
  return "<key>CFBundleIdentifier</key><string>" + bundleId + "</string>" + more;
}

constexpr const char* httpsScheme =
    "<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key>"
    "<array><string>https</string></array></dict></array>";
constexpr const char* htmlType =
    "<key>CFBundleDocumentTypes</key><array><dict><key>LSItemContentTypes</key>"
    "<array><string>public.html</string></array></dict></array>";

// A home whose Applications folder is listed in a fixed order, so that scan order is known;
// the bundles themselves are real. /Applications lists one Utilities folder whose bundle
// does not exist on disk, to show that paths met twice are kept once.
class BundleCatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto apps = home() + "/Applications";
    makeBundle(apps, "Zed.app", identified("org.demo.zed", httpsScheme));
    // The one bundle with a binary plist, so the lookups below cover both formats.
    makeBundle(apps, "Web.app", identified("org.demo.web", std::string(httpsScheme) + htmlType),
               PlistFormat::binary);
    makeBundle(apps + "/Tools", "Viewer.app", identified("org.demo.viewer", htmlType));
    // Shares its identifier with Zed.app, which is listed earlier: a single lookup must give
    // Zed.app, and the lookup of all paths must give both.
    makeBundle(apps + "/Tools", "Copy.app", identified("org.demo.zed", httpsScheme));
    // Has no identifier, so it stays out of the identifier index but must still appear among the
    // HTML handlers.
    makeBundle(apps, "NoId.app", htmlType);
    // The order is deliberately not alphabetical: a catalog that sorted its paths would put
    // NoId.app before Zed.app and fail.
    listings_ = {
        {apps, {{"Zed.app", true}, {"Tools", true}, {"NoId.app", true}, {"Web.app", true}}},
        {apps + "/Tools", {{"Viewer.app", true}, {"Copy.app", true}}},
        {"/Applications", {{"Utilities", true}}},
        {"/Applications/Utilities", {{"Twice.app", true}}},
    };
  }

  std::string home() const { return dir_.path() + "/home"; }

  BundleCatalog scan() const {
    return BundleCatalog::scan(
        home(),
        [&](const std::string& path) -> std::optional<std::vector<DirectoryEntry>> {
          const auto found = listings_.find(path);
          // A folder without a listing counts as unreadable, which keeps applications installed on
          // the machine out of the results.
          if (found == listings_.end()) return std::nullopt;
          return found->second;
        },
        infos_);
  }

  TemporaryDirectory dir_;
  std::map<std::string, std::vector<DirectoryEntry>> listings_;
  // Mutable because scan() is const, yet the catalog needs a cache it can change.
  mutable BundleInfoCache infos_;
};

TEST_F(BundleCatalogTest, EntriesInScanOrderEachPathOnce) {
  const auto apps = home() + "/Applications";
  std::vector<std::string> paths;
  // The catalog is a temporary, so entries() hands its vector over by value and the loop keeps
  // that alive. A reference into the catalog would dangle before the first pass.
  for (const auto& entry : scan().entries()) paths.push_back(entry.path);
  // Twice.app has no directory on disk and still gets an entry, since the listing alone decides
  // what is in the catalog. The bundles in Tools come where that folder is listed, between Zed.app
  // and NoId.app.
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "/Applications/Utilities/Twice.app",
                       apps + "/Zed.app",
                       apps + "/Tools/Viewer.app",
                       apps + "/Tools/Copy.app",
                       apps + "/NoId.app",
                       apps + "/Web.app",
                   }));
}

TEST_F(BundleCatalogTest, LookupFindsTheFirstBundleWithTheIdentifier) {
  const auto catalog = scan();
  const auto apps = home() + "/Applications";
  // Zed.app is entry 1 and Copy.app entry 3, so the index holds the identifier with 1 and then 3,
  // and the search stops at the first.
  EXPECT_EQ(catalog.pathForBundleIdentifier("org.demo.zed"), apps + "/Zed.app");
  EXPECT_EQ(catalog.pathForBundleIdentifier("org.demo.web"), apps + "/Web.app");
  // Identifiers are matched with case, unlike URL schemes. The search stops at "org.demo.viewer",
  // the next greater identifier, and the comparison turns it down.
  EXPECT_EQ(catalog.pathForBundleIdentifier("org.demo.ZED"), std::nullopt);
  EXPECT_EQ(catalog.pathForBundleIdentifier("org.demo.missing"), std::nullopt);
  // An empty identifier sorts before all others and must not be answered with the first bundle in
  // the index.
  EXPECT_EQ(catalog.pathForBundleIdentifier(""), std::nullopt);
  EXPECT_EQ(catalog.pathsForBundleIdentifier("org.demo.zed"),
            (std::vector<std::string>{apps + "/Zed.app", apps + "/Tools/Copy.app"}));
  EXPECT_TRUE(catalog.pathsForBundleIdentifier("org.demo.missing").empty());
}

TEST_F(BundleCatalogTest, HandlerListsInScanOrder) {
  const auto catalog = scan();
  const auto apps = home() + "/Applications";
  EXPECT_EQ(
      catalog.handlersForURLScheme("https"),
      (std::vector<std::string>{apps + "/Zed.app", apps + "/Tools/Copy.app", apps + "/Web.app"}));
  // Both spellings are served from the list built in the constructor, whereas "mailto" below goes
  // through the walk over the entries.
  EXPECT_EQ(catalog.handlersForURLScheme("HTTPS"), catalog.handlersForURLScheme("https"));
  EXPECT_TRUE(catalog.handlersForURLScheme("mailto").empty());
  EXPECT_EQ(catalog.htmlHandlers(),
            (std::vector<std::string>{apps + "/Tools/Viewer.app", apps + "/NoId.app",
                                      apps + "/Web.app"}));
}

TEST(BundleCatalogFileSystemTest, ScansTheHomeApplicationsWithTheRealListing) {
  TemporaryDirectory dir;
  const auto home = dir.path() + "/home";
  const auto apps = home + "/Applications";
  makeBundle(apps, "A.app", identified("org.demo.a"));
  makeBundle(apps + "/Folder", "B.app", identified("org.demo.b"));
  // Two folders below Applications, which is deeper than the scan goes, so it is missing from the
  // expected paths, as is the bundle whose name starts with a dot.
  makeBundle(apps + "/Folder/Deeper", "Deep.app", identified("org.demo.deep"));
  makeBundle(apps, ".Hidden.app", identified("org.demo.hidden"));
  // A plain file with the .app ending is expected in the result, although it can hold no
  // Info.plist.
  BundleLayout::writeFile(apps + "/File.app", "a plain file");

  std::vector<std::string> found;
  BundleInfoCache infos;
  for (const auto& entry :
       BundleCatalog::scan(home, &LinuxWorkspace::listDirectory, infos).entries()) {
    // The scan also covers folders outside the temporary home, and what is installed there differs
    // between machines.
    if (entry.path.starts_with(dir.path())) found.push_back(entry.path);
  }
  // Sorted so that the comparison does not depend on the order in which the file system lists
  // names.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{apps + "/A.app", apps + "/File.app",
                                             apps + "/Folder/B.app"}));
}

}  // namespace
}  // namespace adapter
