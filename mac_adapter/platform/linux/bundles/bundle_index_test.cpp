// Tests of BundleIndex against real directories: every kind of change is seen by the next
// lookup, roots that come and go, a lost queue, and what cannot be watched.
#include "mac_adapter/platform/linux/bundles/bundle_index.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mac_adapter/platform/linux/bundles/bundle_layout_testing.h"
#include "mac_adapter/platform/linux/linux_workspace.h"

namespace adapter {
namespace {

namespace fs = std::filesystem;
using BundleLayout::makeBundle;
using BundleLayout::TemporaryDirectory;
using BundleLayout::writeFile;

// `more` goes in unescaped right after the identifier, so it must be whole key and value pairs,
// such as `htmlType`. The result is the inside of a plist dict, which infoPlistXML turns into a
// document.
std::string identified(const std::string& bundleId, const std::string& more = "") {
  return "<key>CFBundleIdentifier</key><string>" + bundleId + "</string>" + more;
}

// Each of these two constants is a complete key with its value, so they can be joined in either
// order: `httpsScheme + htmlType` makes a bundle that must appear in both handler lists.
const std::string htmlType =
    "<key>CFBundleDocumentTypes</key><array><dict><key>LSItemContentTypes</key>"
    "<array><string>public.html</string></array></dict></array>";
const std::string httpsScheme =
    "<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key>"
    "<array><string>https</string></array></dict></array>";

/// A directory reader of the test's own, on std::filesystem.
DirectoryContents readWithFilesystem(const std::string& path) {
  // The iterator's constructor and increment report through `error` instead of throwing; a
  // directory that cannot be opened skips the loop and reaches the check below it.
  std::error_code error;
  std::vector<ListedEntry> entries;
  for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
    // symlink_status looks at the entry itself, so a link to a folder is listed as no directory.
    entries.push_back({it->path().filename().string(),
                       it->symlink_status(error).type() == fs::file_type::directory});
  }
  // A failure gives only its description: entries gathered before it are dropped, so a partial
  // listing never passes for a whole one.
  if (error) return error.message();
  return entries;
}

/// One bundle as a catalog holds it, comparable.
struct Seen {
  // The info is held by value, so equality compares what the plists declare and not which object
  // holds it, and a Seen stays valid after its catalog is gone.
  std::string path;
  BundleInfo info;
  bool operator==(const Seen&) const = default;
};

// gtest finds this by argument-dependent lookup and uses it when a comparison fails, showing the
// path and identifier; "-" stands for a bundle without an identifier.
void PrintTo(const Seen& seen, std::ostream* out) {
  *out << seen.path << " (" << seen.info.bundleIdentifier.value_or("-") << ")";
}

/// The entries of `catalog` under `prefix`, in catalog order.
std::vector<Seen> under(const BundleCatalog& catalog, const std::string& prefix) {
  // Entries outside the prefix are left out, so bundles a catalog lists from elsewhere on the
  // machine do not enter the comparison. The order is kept, which makes a wrong scan order a
  // failure too.
  std::vector<Seen> seen;
  for (const auto& entry : catalog.entries()) {
    if (entry.path.starts_with(prefix)) seen.push_back({entry.path, *entry.info});
  }
  return seen;
}

/// What a full scan of the disk finds now: the answer the index must give.
std::vector<Seen> scannedNow(const std::string& home, const std::string& prefix) {
  // A cache made for this one scan parses every plist anew. Sharing the index's cache could let
  // one stale entry make both sides of the comparison wrong in the same way.
  BundleInfoCache fresh;
  return under(BundleCatalog::scan(home, &LinuxWorkspace::listDirectory, fresh), prefix);
}

/// Moves `from` to `to` with rename(2), as installers do.
void move(const std::string& from, const std::string& to) { fs::rename(from, to); }

// The parameter is the watch limit that TEST_P hands to the index. The home lies one level below
// the temporary directory, so tests can rename the home itself and keep link targets and staged
// bundles beside it.
class BundleIndexTest : public ::testing::TestWithParam<std::size_t> {
 protected:
  std::string home() const { return dir_.path() + "/home"; }
  std::string apps() const { return home() + "/Applications"; }

  /// Checks that the index answers as a scan of the disk does, lookups and handler lists
  /// included.
  void expectCurrent(BundleIndex& index, const std::string& step) {
    // The same checks run after dozens of changes; the trace puts the step's name in each failure
    // message.
    SCOPED_TRACE(step);
    // The index is asked once, and the checks below use that same catalog: a second call could
    // hide a change that the first one missed.
    const auto catalog = index.catalog(home());
    const auto expected = scannedNow(home(), dir_.path());
    EXPECT_EQ(under(*catalog, dir_.path()), expected);
    // emplace keeps the first path for an identifier, so when two bundles declare the same one,
    // the lookup is expected to answer with the earlier in scan order. Bundles without an
    // identifier take no part.
    std::map<std::string, std::string> firstPaths;
    for (const auto& seen : expected) {
      if (seen.info.bundleIdentifier) firstPaths.emplace(*seen.info.bundleIdentifier, seen.path);
    }
    for (const auto& [bundleId, path] : firstPaths) {
      EXPECT_EQ(catalog->pathForBundleIdentifier(bundleId), path) << bundleId;
    }
    // Both lists are filled in scan order and compared as vectors, so the order of the handlers is
    // checked as well as their presence.
    std::vector<std::string> html, https;
    for (const auto& seen : expected) {
      if (seen.info.declaresHTML()) html.push_back(seen.path);
      if (seen.info.declaresURLScheme("https")) https.push_back(seen.path);
    }
    // The catalog's handler lists may name bundles outside the test's directory, while `expected`
    // was already limited to it. The parameter is a copy, so the catalog's own lists stay as they
    // are.
    const auto inTest = [&](std::vector<std::string> paths) {
      std::erase_if(paths, [&](const auto& path) { return !path.starts_with(dir_.path()); });
      return paths;
    };
    EXPECT_EQ(inTest(catalog->htmlHandlers()), html);
    EXPECT_EQ(inTest(catalog->handlersForURLScheme("https")), https);
  }

  TemporaryDirectory dir_;
};

// Each step changes the disk the way installers, users and builds do; the very next lookup
// must answer as a full scan would. Run with no watch limit, and with limits that leave part
// or all of the tree unwatched (the index then reads those parts every time).
TEST_P(BundleIndexTest, EveryChangeIsSeenByTheNextLookup) {
  // Outside lies beside the home, under no root of it: Staged.app must stay out of the first
  // catalog until a step moves it in.
  makeBundle(apps(), "A.app", identified("org.demo.a"));
  makeBundle(apps() + "/Tools", "B.app", identified("org.demo.b", htmlType));
  makeBundle(dir_.path() + "/Outside", "Staged.app", identified("org.demo.staged", httpsScheme));
  writeFile(dir_.path() + "/Outside/elsewhere.plist",
            BundleLayout::infoPlistXML(identified("org.demo.linked")));
  BundleInfoCache infos;
  BundleIndex index(infos, readWithFilesystem, {.maxWatches = GetParam()});
  // The index is built before the first step, so each step tests how a built index catches up and
  // not how a new one reads the disk.
  expectCurrent(index, "first build");
  const std::string out = dir_.path() + "/Outside";

  // The steps share one tree and build on each other: A.app becomes A2.app and later loses its
  // Contents, and Tools becomes Tools2 before a file takes its place. Moving or removing a step
  // can break those after it.
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"a bundle added to the root",
       [&] { makeBundle(apps(), "C.app", identified("org.demo.c")); }},
      {"a bundle added to a subfolder",
       [&] { makeBundle(apps() + "/Tools", "D.app", identified("org.demo.d", httpsScheme)); }},
      {"a bundle directory without Contents yet",
       [&] { BundleLayout::makeDirectories(apps() + "/E.app"); }},
      {"its Contents without a plist",
       [&] { BundleLayout::makeDirectories(apps() + "/E.app/Contents"); }},
      {"its plist written",
       [&] {
         // E.app grows over three steps with a lookup after each. The index watches the bundle
         // directory while there is no Contents, so by now its watch must have moved into Contents
         // to see this file arrive.
         writeFile(apps() + "/E.app/Contents/Info.plist",
                   BundleLayout::infoPlistXML(identified("org.demo.e", htmlType)));
       }},
      {"a bundle renamed", [&] { move(apps() + "/A.app", apps() + "/A2.app"); }},
      {"a bundle moved out of a subfolder",
       [&] { move(apps() + "/Tools/B.app", apps() + "/B.app"); }},
      {"a plist rewritten in place",
       [&] {
         // The new plist changes the identifier and adds both declarations, so one write must show
         // in the lookup and in both handler lists.
         writeFile(apps() + "/C.app/Contents/Info.plist",
                   BundleLayout::infoPlistXML(identified("org.demo.c2", httpsScheme + htmlType)));
       }},
      {"a plist replaced by rename",
       [&] {
         // The write under another name leaves the bundle's declaration alone; the rename then
         // puts a different file at Info.plist. As org.demo.c3 declares no handlers, C.app must
         // also leave both lists.
         writeFile(apps() + "/C.app/Contents/Info.plist.new",
                   BundleLayout::infoPlistXML(identified("org.demo.c3")));
         move(apps() + "/C.app/Contents/Info.plist.new", apps() + "/C.app/Contents/Info.plist");
       }},
      {"a plist removed", [&] { fs::remove(apps() + "/E.app/Contents/Info.plist"); }},
      {"a Contents folder replaced",
       [&] {
         // A new directory takes the place of the watched one at the same path, with no lookup in
         // between. An index that held on to the old directory's watch would miss later changes.
         fs::remove_all(apps() + "/A2.app/Contents");
         writeFile(apps() + "/A2.app/Contents/Info.plist",
                   BundleLayout::infoPlistXML(identified("org.demo.a-new")));
       }},
      {"a staged bundle moved in from outside",
       [&] { move(dir_.path() + "/Outside/Staged.app", apps() + "/Tools/Staged.app"); }},
      {"a subfolder renamed", [&] { move(apps() + "/Tools", apps() + "/Tools2"); }},
      {"a bundle removed", [&] { fs::remove_all(apps() + "/Tools2/D.app"); }},
      {"a plist that is a link",
       [&] {
         // B.app is in the root by now, moved out of Tools by an earlier step.
         fs::remove(apps() + "/B.app/Contents/Info.plist");
         fs::create_symlink(dir_.path() + "/Outside/elsewhere.plist",
                            apps() + "/B.app/Contents/Info.plist");
       }},
      {"the plist the link points to rewritten",
       [&] {
         // Nothing under the home changes here. A plist that is a link is read again on every
         // call, and that is how the new declaration is found.
         writeFile(dir_.path() + "/Outside/elsewhere.plist",
                   BundleLayout::infoPlistXML(identified("org.demo.linked2", htmlType)));
       }},
      {"a bundle that is a link",
       [&] {
         makeBundle(dir_.path() + "/Outside", "V1.app", identified("org.demo.v1"));
         fs::create_directory_symlink(dir_.path() + "/Outside/V1.app", apps() + "/Link.app");
       }},
      {"the link pointed elsewhere",
       [&] {
         // The new link is made under another name and renamed over Link.app. rename acts on the
         // link itself, so Link.app leads to V1.app until it leads to V2.app and is never missing.
         makeBundle(dir_.path() + "/Outside", "V2.app", identified("org.demo.v2"));
         fs::create_directory_symlink(dir_.path() + "/Outside/V2.app", apps() + "/Link.tmp");
         move(apps() + "/Link.tmp", apps() + "/Link.app");
       }},
      {"the plist of its new target rewritten",
       [&] {
         // The write happens in V2.app's own directory, so it is seen only if the watch followed
         // the link from V1.app to the new target.
         writeFile(dir_.path() + "/Outside/V2.app/Contents/Info.plist",
                   BundleLayout::infoPlistXML(identified("org.demo.v3", htmlType)));
       }},
      {"a subfolder replaced by a file",
       [&] {
         // Tools2 still holds Staged.app, which must vanish from the catalog together with the
         // listing of the folder.
         fs::remove_all(apps() + "/Tools2");
         writeFile(apps() + "/Tools2", "now a file");
       }},
      // Links on the way: the watches sit at their targets, which may change under them.
      {"a subfolder that is a link, which the scan does not enter",
       [&] {
         makeBundle(out + "/store/a/folder", "S1.app", identified("org.demo.s1", htmlType));
         fs::create_directory_symlink(out + "/store/a/folder", apps() + "/Linked");
       }},
      {"the folder above the subfolder link's target replaced",
       [&] {
         makeBundle(out + "/store/a.new/folder", "S2.app", identified("org.demo.s2"));
         move(out + "/store/a", out + "/store/a.old");
         move(out + "/store/a.new", out + "/store/a");
       }},
      {"a bundle behind two links",
       [&] {
         // Chain.app leads to releases/cur/App.app, and `cur` leads on to v1, a relative target
         // resolved from releases. The bundle thus lies at releases/v1/App.app.
         makeBundle(out + "/releases/v1", "App.app", identified("org.demo.r1"));
         fs::create_directory_symlink("v1", out + "/releases/cur");
         fs::create_directory_symlink(out + "/releases/cur/App.app", apps() + "/Chain.app");
       }},
      {"the second link switched atomically",
       [&] {
         // Only the entry `cur` in releases changes: Chain.app and v1/App.app are untouched, so
         // watches on the link and on its final target alone would report nothing, and the answer
         // would stay org.demo.r1.
         makeBundle(out + "/releases/v2", "App.app", identified("org.demo.r2", httpsScheme));
         fs::create_directory_symlink("v2", out + "/releases/cur.tmp");
         move(out + "/releases/cur.tmp", out + "/releases/cur");
       }},
      {"a Contents that is a link",
       [&] {
         writeFile(out + "/cstore/x/Contents/Info.plist",
                   BundleLayout::infoPlistXML(identified("org.demo.x1")));
         // The bundle is a real directory here and only its Contents is a link, so the bundle's
         // own path resolves without one.
         BundleLayout::makeDirectories(apps() + "/Cont.app");
         fs::create_directory_symlink(out + "/cstore/x/Contents", apps() + "/Cont.app/Contents");
       }},
      {"the folder holding its target replaced",
       [&] {
         // The link in Cont.app keeps its text, and the old Contents keeps its plist under x.old;
         // what changes is the directory that the name `x` leads to.
         writeFile(out + "/cstore/x.new/Contents/Info.plist",
                   BundleLayout::infoPlistXML(identified("org.demo.x2", htmlType)));
         move(out + "/cstore/x", out + "/cstore/x.old");
         move(out + "/cstore/x.new", out + "/cstore/x");
       }},
      {"a plist with a second name elsewhere",
       [&] {
         // Both names belong to one file. The write in the next step goes through shared.plist,
         // which raises no event in Hard.app's Contents, so a watch on that directory would not
         // tell of it.
         writeFile(out + "/shared.plist", BundleLayout::infoPlistXML(identified("org.demo.h1")));
         BundleLayout::makeDirectories(apps() + "/Hard.app/Contents");
         fs::create_hard_link(out + "/shared.plist", apps() + "/Hard.app/Contents/Info.plist");
       }},
      {"the plist rewritten in place through that name",
       [&] {
         writeFile(out + "/shared.plist",
                   BundleLayout::infoPlistXML(identified("org.demo.h2", httpsScheme)));
       }},
      // Wrappers of iPhone and iPad applications: the plist lies beyond the WrappedBundle link.
      {"a wrapper",
       [&] { BundleLayout::makeWrappedBundle(apps(), "Phone.app", identified("org.demo.p1")); }},
      {"its wrapped plist rewritten in place",
       [&] {
         writeFile(apps() + "/Phone.app/Wrapper/Phone.app/Info.plist",
                   BundleLayout::infoPlistXML(identified("org.demo.p2", htmlType)));
       }},
      {"its link switched atomically to a new version",
       [&] {
         // The new version is complete before the link is switched. The link's target is relative
         // and resolves from Phone.app, the directory that holds the link.
         writeFile(apps() + "/Phone.app/Wrapper/Phone 2.app/Info.plist",
                   BundleLayout::infoPlistXML(identified("org.demo.p3", httpsScheme)));
         fs::create_directory_symlink("Wrapper/Phone 2.app", apps() + "/Phone.app/link.tmp");
         move(apps() + "/Phone.app/link.tmp", apps() + "/Phone.app/WrappedBundle");
       }},
      {"the wrapped bundle moved away",
       [&] {
         // WrappedBundle still names Phone 2.app, which is now missing, so the link leads nowhere.
         // The next step brings the directory back without touching the link.
         move(apps() + "/Phone.app/Wrapper/Phone 2.app", apps() + "/Phone.app/Wrapper/Old.app");
       }},
      {"and back",
       [&] {
         move(apps() + "/Phone.app/Wrapper/Old.app", apps() + "/Phone.app/Wrapper/Phone 2.app");
       }},
      {"a wrapper without its link yet",
       [&] {
         // The wrapped plist exists, but without a WrappedBundle link the wrapper has no way to
         // it; the next step adds only the link.
         writeFile(apps() + "/Late.app/Wrapper/Late.app/Info.plist",
                   BundleLayout::infoPlistXML(identified("org.demo.late")));
       }},
      {"its link made",
       [&] {
         fs::create_directory_symlink("Wrapper/Late.app", apps() + "/Late.app/WrappedBundle");
       }},
      {"a Contents given to the wrapper",
       [&] { makeBundle(apps(), "Phone.app", identified("org.demo.p-contents")); }},
      {"and taken away again", [&] { fs::remove_all(apps() + "/Phone.app/Contents"); }},
  };
  for (const auto& [what, change] : steps) {
    change();
    expectCurrent(index, what);
  }
}

// The three limits cover an index that watches everything, one that runs out of watches partway
// through the tree, and one that must read everything on each call.
INSTANTIATE_TEST_SUITE_P(WatchLimits, BundleIndexTest,
                         ::testing::Values(std::numeric_limits<std::size_t>::max(), 12, 0),
                         [](const auto& info) {
                           // gtest needs a distinct name for each parameter. A further limit needs
                           // its own case here, or it would also be called AllWatched.
                           return info.param == 0    ? std::string("NoWatches")
                                  : info.param == 12 ? std::string("FewWatches")
                                                     : std::string("AllWatched");
                         });

// These tests count reads and restarts, which makes sense only when everything can be watched.
// TEST_F supplies no parameter, so GetParam() must not be called here; the indexes use the default
// Options.
class BundleIndexWatchedTest : public BundleIndexTest {};

// Once built, a lookup reads nothing while nothing changes, and a change reads again only what
// it touched.
TEST_F(BundleIndexWatchedTest, OnlyWhatChangedIsReadAgain) {
  // Odd numbers go to Folder and even ones to the root, ten each: the paths of App0, App1 and App2
  // and the count of 10 below depend on this.
  for (int i = 0; i < 20; ++i) {
    makeBundle(apps() + (i % 2 ? "/Folder" : ""), "App" + std::to_string(i) + ".app",
               identified("org.demo.app" + std::to_string(i)));
  }
  // A plist with a second name is watched as a file, not read on every call.
  fs::create_hard_link(apps() + "/App2.app/Contents/Info.plist", dir_.path() + "/second-name");
  BundleInfoCache infos;
  BundleIndex index(infos, readWithFilesystem);
  index.catalog(home());
  const auto built = index.counters();
  // A lower bound, because the roots may hold bundles besides the test's twenty.
  EXPECT_GE(built.plistReads, 20u);
  for (int i = 0; i < 3; ++i) index.catalog(home());
  auto now = index.counters();
  EXPECT_EQ(now.rescans, built.rescans) << "no change, no scan";
  EXPECT_EQ(now.plistReads, built.plistReads);
  EXPECT_EQ(now.directoryReads, built.directoryReads);

  writeFile(apps() + "/Folder/App1.app/Contents/Info.plist",
            BundleLayout::infoPlistXML(identified("org.demo.changed")));
  EXPECT_EQ(index.catalog(home())->pathForBundleIdentifier("org.demo.changed"),
            apps() + "/Folder/App1.app");
  now = index.counters();
  // Exactly one more read, however many events the write queued, and no directory read, since a
  // plist's contents do not alter any listing.
  EXPECT_EQ(now.plistReads, built.plistReads + 1);
  EXPECT_EQ(now.directoryReads, built.directoryReads);
  // The first build counts as one, so 1 means that the index never started afresh.
  EXPECT_EQ(now.rebuilds, 1u);
  // The write goes through the name outside App2.app, so the watch on the file itself has to
  // report it.
  writeFile(dir_.path() + "/second-name", BundleLayout::infoPlistXML(identified("org.demo.two")));
  EXPECT_EQ(index.catalog(home())->pathForBundleIdentifier("org.demo.two"), apps() + "/App2.app");
  EXPECT_EQ(index.counters().plistReads, now.plistReads + 1);
  now = index.counters();

  // The listings of the watched roots and subfolders, and the bundles' plists, are served
  // from the index while they stay current.
  const auto listed = index.contentsOfDirectory(apps() + "/Folder");
  // ASSERT stops the test here if the listing is an error's description; std::get on the next line
  // would throw.
  ASSERT_TRUE(std::holds_alternative<std::vector<ListedEntry>>(listed));
  EXPECT_EQ(std::get<std::vector<ListedEntry>>(listed).size(), 10u);
  EXPECT_EQ(index.bundleInfo(apps() + "/App0.app")->bundleIdentifier, "org.demo.app0");
  EXPECT_EQ(index.counters().directoryReads, now.directoryReads);
  // No catalog() call comes between these changes and the two queries below, so each query has to
  // take account of the waiting events itself. Folder goes from 10 entries to 11.
  makeBundle(apps() + "/Folder", "New.app", identified("org.demo.new"));
  writeFile(apps() + "/App0.app/Contents/Info.plist",
            BundleLayout::infoPlistXML(identified("org.demo.zero")));
  EXPECT_EQ(
      std::get<std::vector<ListedEntry>>(index.contentsOfDirectory(apps() + "/Folder")).size(),
      11u);
  EXPECT_EQ(index.bundleInfo(apps() + "/App0.app")->bundleIdentifier, "org.demo.zero");
}

// A root, or a directory above it, that appears, vanishes or is replaced starts the index
// afresh, and so does another home.
TEST_F(BundleIndexWatchedTest, RootsThatComeAndGo) {
  BundleInfoCache infos;
  BundleIndex index(infos, readWithFilesystem);
  BundleLayout::makeDirectories(home());
  expectCurrent(index, "no Applications folder");
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"the root created", [&] { makeBundle(apps(), "A.app", identified("org.demo.a")); }},
      {"the root renamed away", [&] { move(apps(), home() + "/Apps.old"); }},
      {"the root moved back", [&] { move(home() + "/Apps.old", apps()); }},
      {"the root replaced",
       [&] {
         // The replacement is built beside the root and moved in with no lookup in between: the
         // path exists before and after, but it is another directory with another bundle.
         makeBundle(home() + "/Apps.new", "B.app", identified("org.demo.b"));
         fs::remove_all(apps());
         move(home() + "/Apps.new", apps());
       }},
      {"the home renamed", [&] { move(home(), dir_.path() + "/home.old"); }},
      {"the home back", [&] { move(dir_.path() + "/home.old", home()); }},
      {"the root removed", [&] { fs::remove_all(apps()); }},
      {"the root a link",
       [&] {
         // The step before removed the root, which leaves its name free for the link. The relative
         // target resolves from the home.
         makeBundle(home() + "/store/a/apps", "L1.app", identified("org.demo.l1"));
         fs::create_directory_symlink("store/a/apps", apps());
       }},
      {"the folder above the root's target replaced",
       [&] {
         makeBundle(home() + "/store/a.new/apps", "L2.app", identified("org.demo.l2"));
         move(home() + "/store/a", home() + "/store/a.old");
         move(home() + "/store/a.new", home() + "/store/a");
       }},
      {"the home reached through a link, its target switched",
       [&] {
         // One lookup follows all of these moves. By then home() is a link to other-home, so H.app
         // must be found and the bundles now under real-home must not.
         move(home(), dir_.path() + "/real-home");
         makeBundle(dir_.path() + "/other-home/Applications", "H.app", identified("org.demo.h"));
         fs::create_directory_symlink("real-home", home());
         fs::create_directory_symlink("other-home", dir_.path() + "/home.tmp");
         move(dir_.path() + "/home.tmp", home());
       }},
  };
  for (const auto& [what, change] : steps) {
    change();
    expectCurrent(index, what);
  }
  // The count includes the first build. A lower bound leaves open how many times each step makes
  // the index start afresh.
  EXPECT_GE(index.counters().rebuilds, 6u);

  // Nothing changes on disk under the first home; asking for another one must be enough to drop
  // what was kept and build for the new roots.
  TemporaryDirectory other;
  makeBundle(other.path() + "/Applications", "O.app", identified("org.demo.other"));
  EXPECT_EQ(index.catalog(other.path())->pathForBundleIdentifier("org.demo.other"),
            other.path() + "/Applications/O.app");
}

// Events lost to a full queue cannot be applied one by one: the index starts afresh.
TEST_F(BundleIndexWatchedTest, AnOverflowingQueueRebuildsTheIndex) {
  makeBundle(apps(), "A.app", identified("org.demo.a"));
  BundleInfoCache infos;
  BundleIndex index(infos, readWithFilesystem);
  index.catalog(home());
  // Two events per round, beyond the kernel's default queue of 16,384.
  const std::string scratch = apps() + "/scratch";
  // 9,000 rounds give 18,000 events. No lookup runs inside the loop, as it would empty the queue,
  // and creation alternates with removal because inotify merges identical events in a row. The
  // queue limit must be below that total for the overflow to happen.
  for (int i = 0; i < 9000; ++i) {
    writeFile(scratch, "");
    fs::remove(scratch);
  }
  // B.app arrives when the queue is already full, so its own event is lost and only a fresh start
  // can find it.
  makeBundle(apps(), "B.app", identified("org.demo.b"));
  expectCurrent(index, "after the overflow");
  // The first build and one restart: the overflow must be noticed, and must not cost more than one
  // rebuild.
  EXPECT_EQ(index.counters().rebuilds, 2u);
}

}  // namespace
}  // namespace adapter
