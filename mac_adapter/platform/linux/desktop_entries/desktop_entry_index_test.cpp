// Tests of DesktopEntryIndex on real folders: data directories, precedence and IDs, the entries
// that count, localisation, changes seen by the next call, links, and files too large to read.
#include "mac_adapter/platform/linux/desktop_entries/desktop_entry_index.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mac_adapter/platform/linux/desktop_entries/desktop_files_testing.h"
#include "mac_adapter/platform/linux/foreign_paths.h"
#include "mac_adapter/test_files_testing.h"

namespace adapter {
namespace {

namespace fs = std::filesystem;
using testing::ScopedVariable;
using testing::TemporaryDirectory;
using testing::writeDesktopFile;
using testing::writeExecutable;
using testing::writeFile;

/// The listed applications as "id=name" texts, "+browser" added to browsers, in listing order.
std::vector<std::string> withBrowsers(const DesktopEntryCatalog& catalog) {
  // An application gets "+browser" when its path is among the handlers of both https and
  // text/html. One that handles just one of the two stays plain, so an entry with
  // MimeType=text/html; gives "half=Half".
  const auto https = catalog.handlersOf("x-scheme-handler/https");
  const auto html = catalog.handlersOf("text/html");
  std::vector<std::string> out;
  for (const auto& candidate : catalog.candidates()) {
    const bool browser = std::find(https.begin(), https.end(), candidate.path) != https.end() &&
                         std::find(html.begin(), html.end(), candidate.path) != html.end();
    // bundleId is dereferenced unchecked, so this helper relies on each listed candidate having an
    // ID.
    out.push_back(*candidate.bundleId + "=" + candidate.name + (browser ? "+browser" : ""));
  }
  return out;
}

/// The listed applications as "id=name@path-below-root" texts, in listing order.
std::vector<std::string> listed(const DesktopEntryCatalog& catalog, const std::string& root) {
  std::vector<std::string> out;
  for (const auto& candidate : catalog.candidates()) {
    // Cuts off the root and the slash after it, so /tmp/x/usr/applications/a.desktop under the
    // root /tmp/x becomes usr/applications/a.desktop. The root must be given without a trailing
    // slash, and each listed path must lie below it.
    out.push_back(*candidate.bundleId + "=" + candidate.name + "@" +
                  candidate.path.substr(root.size() + 1));
  }
  return out;
}

// The members build on one another in declaration order: root needs temp, and dirs needs root.
// index comes last because its callback writes to diagnostics, and members are destroyed in
// reverse, so the index is gone before the vector it reports to.
class DesktopEntryIndexTest : public ::testing::Test {
 protected:
  TemporaryDirectory temp;
  std::string root = temp.path();
  // The three data directories in precedence order. None of them exists until a test writes into
  // it, so a test also decides which directories are missing.
  std::vector<std::string> dirs = {root + "/home", root + "/usr", root + "/opt"};
  std::vector<std::string> diagnostics;
  DesktopEntryIndex index{[this](std::string_view line) { diagnostics.emplace_back(line); }};

  // Takes the catalog through the overload without config folders or desktops, so the tests that
  // use it are untouched by a user's mimeapps.list and by OnlyShowIn. The returned pointer lives
  // until the end of the full expression, long enough for listed to copy what it needs.
  std::vector<std::string> now(const std::string& locale = "") {
    return listed(*index.catalog(dirs, locale), root);
  }
};

TEST(ApplicationDataDirectoriesTest, FromTheEnvironmentElseTheDefaults) {
  // An unset variable (nullopt) and one set to the empty text are separate inputs here, and both
  // must lead to the defaults.
  struct Case {
    std::optional<std::string> dataHome;
    std::optional<std::string> dataDirs;
    std::vector<std::string> expected;
  };
  // In the third row a list of nothing but relative paths falls back to the defaults as an unset
  // one does. In the fourth, "/a:/b/::/a:rel:/c" loses its empty part, the second /a and rel, and
  // the trailing slashes go, which leaves /a, /b and /c after /data. In the last, /a is both the
  // data home and a listed directory, and keeps its first place.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, {"/h/.local/share", "/usr/local/share", "/usr/share"}},
      {"", "", {"/h/.local/share", "/usr/local/share", "/usr/share"}},
      {"relative/data", "rel:also/rel", {"/h/.local/share", "/usr/local/share", "/usr/share"}},
      {"/data/", "/a:/b/::/a:rel:/c", {"/data", "/a", "/b", "/c"}},
      {"/a", "/a:/var/lib/flatpak/exports/share", {"/a", "/var/lib/flatpak/exports/share"}},
  };
  // The variables are set anew for each row and scoped to the loop body, so a row is judged by its
  // own values alone.
  for (const auto& [dataHome, dataDirs, expected] : cases) {
    ScopedVariable home("XDG_DATA_HOME", dataHome);
    ScopedVariable data("XDG_DATA_DIRS", dataDirs);
    EXPECT_EQ(applicationDataDirectories("/h"), expected)
        << dataHome.value_or("(unset)") << " | " << dataDirs.value_or("(unset)");
  }
}

TEST_F(DesktopEntryIndexTest, FirstOfEachIdInPrecedenceOrderWithSubfoldersJoinedByDashes) {
  writeDesktopFile(dirs[0] + "/applications/editor.desktop", "Home Editor");
  // The subfolders become part of the ID: kde/tools/calc.desktop has the ID kde-tools-calc, the
  // same as the flat file written below in the second directory. The first directory wins, so
  // "Flat Calc" must not show up.
  writeDesktopFile(dirs[0] + "/applications/kde/tools/calc.desktop", "Calc");
  writeDesktopFile(dirs[1] + "/applications/editor.desktop", "System Editor");
  writeDesktopFile(dirs[1] + "/applications/kde-tools-calc.desktop", "Flat Calc");
  writeDesktopFile(dirs[1] + "/applications/viewer.desktop", "Viewer");
  // This file and the next two must not be listed: a name that starts with a dot, a name without
  // the .desktop ending, and a bare ".desktop" that would leave an empty ID.
  writeDesktopFile(dirs[1] + "/applications/.hidden.desktop", "Dot");
  writeDesktopFile(dirs[1] + "/applications/readme.txt", "Not an entry");
  writeDesktopFile(dirs[1] + "/applications/.desktop", "No name");
  writeFile(dirs[1] + "/applications/broken.desktop", "not a key file\n");
  writeDesktopFile(dirs[2] + "/applications/viewer.desktop", "Other Viewer");
  // The first file of an ID hides the later ones even where it reads as no entry.
  writeDesktopFile(dirs[2] + "/applications/broken.desktop", "Fallback");

  EXPECT_EQ(now(), (std::vector<std::string>{
                       "editor=Home Editor@home/applications/editor.desktop",
                       "kde-tools-calc=Calc@home/applications/kde/tools/calc.desktop",
                       "viewer=Viewer@usr/applications/viewer.desktop",
                   }));
  const auto catalog = index.catalog(dirs, "");
  ASSERT_NE(catalog->withIdentifier("kde-tools-calc"), nullptr);
  EXPECT_EQ(catalog->withIdentifier("kde-tools-calc")->entry.name, "Calc");
  // A file that lost its ID to an earlier directory is not found by its path either, so a look-up
  // by path cannot bring back an entry that the ID look-up has ruled out.
  EXPECT_EQ(catalog->atPath(dirs[1] + "/applications/editor.desktop"), nullptr);
  EXPECT_EQ(catalog->atPath(dirs[0] + "/applications/editor.desktop")->id, "editor");
}

TEST_F(DesktopEntryIndexTest, HiddenTryExecAndTypeLeaveOutNoDisplayOnlyHides) {
  const std::string bin = root + "/bin";
  writeExecutable(bin + "/present", "exit 0");
  // An empty file without an execute bit. It exists in the $PATH folder, so mode.desktop checks
  // that being there is not enough.
  writeFile(bin + "/not-executable", "");
  ScopedVariable path("PATH", bin);
  const std::string apps = dirs[1] + "/applications/";
  // Hidden=true in the first directory takes the ID out as a whole: the copy in the second
  // directory, valid by itself, must not take its place.
  writeDesktopFile(dirs[0] + "/applications/masked.desktop", "Masked", "Hidden=true\n");
  writeDesktopFile(apps + "masked.desktop", "System Masked");
  writeDesktopFile(apps + "background.desktop", "Background", "NoDisplay=true\n");
  writeDesktopFile(apps + "absolute.desktop", "Absolute", "TryExec=" + bin + "/present\n");
  writeDesktopFile(apps + "searched.desktop", "Searched", "TryExec=present\n");
  writeDesktopFile(apps + "missing.desktop", "Missing", "TryExec=later\n");
  writeDesktopFile(apps + "mode.desktop", "Mode", "TryExec=not-executable\n");
  // Folders usually carry execute bits, so this entry shows that the program must also be a
  // regular file.
  writeDesktopFile(apps + "folder.desktop", "Folder", "TryExec=" + root + "\n");
  // A Type other than Application and a missing Type both make the file no application, so neither
  // this entry nor the next is expected in the listing.
  writeFile(apps + "link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=https://x/\n");
  writeFile(apps + "untyped.desktop", "[Desktop Entry]\nName=Untyped\n");

  EXPECT_EQ(now(), (std::vector<std::string>{
                       "absolute=Absolute@usr/applications/absolute.desktop",
                       "searched=Searched@usr/applications/searched.desktop",
                   }));
  // NoDisplay and Hidden differ here: the NoDisplay entry is absent from the candidates but still
  // found by its ID, while the Hidden one is not found at all.
  const auto catalog = index.catalog(dirs, "");
  ASSERT_NE(catalog->withIdentifier("background"), nullptr);
  EXPECT_TRUE(catalog->withIdentifier("background")->entry.noDisplay);
  EXPECT_EQ(catalog->withIdentifier("masked"), nullptr);

  // A program installed later makes its entry count at the next call, with no entry changed.
  writeExecutable(bin + "/later", "exit 0");
  // Three are listed now: absolute, searched and missing, whose TryExec names the program just
  // written.
  EXPECT_EQ(now().size(), 3u);
  ASSERT_NE(index.catalog(dirs, "")->withIdentifier("missing"), nullptr);
  // So does a program made executable, and one taken away leaves its entry out again.
  fs::permissions(bin + "/not-executable", fs::perms::owner_exec, fs::perm_options::add);
  // The execute bit alone brings in mode as the fourth. The file is still empty, which does not
  // matter, because the program is looked for and not run.
  EXPECT_EQ(now().size(), 4u);
  // One program serves two entries, absolute by its full path and searched by its name through
  // $PATH, so removing it takes both away and leaves two of the four.
  fs::remove(bin + "/present");
  EXPECT_EQ(now(), (std::vector<std::string>{
                       "missing=Missing@usr/applications/missing.desktop",
                       "mode=Mode@usr/applications/mode.desktop",
                   }));
  // $PATH itself is read on every call.
  ScopedVariable elsewhere("PATH", root);
  // The root folder holds no program called later or not-executable, so both remaining entries
  // drop out although their files and the programs are unchanged.
  EXPECT_TRUE(now().empty());
}

// The same index is asked for one language after another while the file stays as it is, so a name
// read for an earlier locale must not be handed out for a later one.
TEST_F(DesktopEntryIndexTest, NamesLocalisedForTheLocaleGiven) {
  writeDesktopFile(dirs[1] + "/applications/files.desktop", "Files",
                   "Name[de]=Dateien\nName[de_AT]=Dateien (AT)\nName[sr@Latn]=Datoteke\n");
  EXPECT_EQ(now(), std::vector<std::string>{"files=Files@usr/applications/files.desktop"});
  // There is no Name[de_DE], so the name falls back to Name[de]. The next call has an exact
  // Name[de_AT] and must prefer it over the plain language.
  EXPECT_EQ(now("de_DE.UTF-8"),
            std::vector<std::string>{"files=Dateien@usr/applications/files.desktop"});
  EXPECT_EQ(now("de_AT.UTF-8"),
            std::vector<std::string>{"files=Dateien (AT)@usr/applications/files.desktop"});
  // The country is dropped but the modifier is kept: sr_RS@Latn has no key of its own and matches
  // Name[sr@Latn].
  EXPECT_EQ(now("sr_RS@Latn"),
            std::vector<std::string>{"files=Datoteke@usr/applications/files.desktop"});
}

TEST_F(DesktopEntryIndexTest, EveryChangeIsSeenByTheNextCall) {
  const std::string apps = dirs[0] + "/applications";
  // This call has to come before the folder exists. The index then has no applications folder to
  // watch, and the first step checks that one created later is still noticed.
  EXPECT_TRUE(now().empty());  // no applications folder yet
  struct Step {
    std::string what;
    std::function<void()> change;
    std::vector<std::string> expected;
  };
  const std::vector<Step> steps = {
      {"the folder and an entry appear",
       [&] { writeDesktopFile(apps + "/a.desktop", "A"); },
       {"a=A@home/applications/a.desktop"}},
      {"the entry is rewritten",
       [&] { writeDesktopFile(apps + "/a.desktop", "A2"); },
       {"a=A2@home/applications/a.desktop"}},
      {"it is renamed",
       [&] { fs::rename(apps + "/a.desktop", apps + "/b.desktop"); },
       {"b=A2@home/applications/b.desktop"}},
      {"a subfolder comes with an entry",
       [&] {
         // The subfolder is filled outside the trees and moved in whole, so no event tells of
         // c.desktop itself. The index has to list the folder that arrived to find it.
         writeDesktopFile(root + "/staging/c.desktop", "C");
         fs::rename(root + "/staging", apps + "/sub");
       },
       {"b=A2@home/applications/b.desktop", "sub-c=C@home/applications/sub/c.desktop"}},
      {"an entry in the subfolder gets NoDisplay",
       [&] { writeDesktopFile(apps + "/sub/c.desktop", "C", "NoDisplay=true\n"); },
       {"b=A2@home/applications/b.desktop"}},
      {"a lower entry with an ID taken is added",
       [&] { writeDesktopFile(dirs[1] + "/applications/b.desktop", "Lower B"); },
       {"b=A2@home/applications/b.desktop"}},
      {"the higher one goes",
       [&] { fs::remove(apps + "/b.desktop"); },
       {"b=Lower B@usr/applications/b.desktop"}},
      {"the whole home folder goes",
       [&] { fs::remove_all(dirs[0]); },
       {"b=Lower B@usr/applications/b.desktop"}},
  };
  // A single call follows each change, with no wait or retry, so a change that showed up one call
  // late would fail its step.
  for (const auto& step : steps) {
    step.change();
    EXPECT_EQ(now(), step.expected) << step.what;
  }
  // The index must still know b by its ID, now from the second directory, after the first one was
  // deleted with all its folders.
  ASSERT_TRUE(index.catalog(dirs, "")->withIdentifier("b"));
}

TEST_F(DesktopEntryIndexTest, OnlyWhatChangedIsReadAgain) {
  for (const char* name : {"a", "b", "c"}) {
    writeDesktopFile(dirs[1] + "/applications/" + name + ".desktop", name);
  }
  now();
  // Taken after the first catalog, as the base for what follows: three files read, and a number of
  // scans that an idle call must leave alone.
  const auto first = index.counters();
  EXPECT_EQ(first.reads, 3u);
  now();
  EXPECT_EQ(index.counters().scans, first.scans) << "no change, no listing";
  // The new name is as long as the old one, so the file's size does not give the change away. The
  // rest of its status has to.
  writeDesktopFile(dirs[1] + "/applications/b.desktop", "B");
  EXPECT_EQ(now()[1], "b=B@usr/applications/b.desktop");
  // Three first readings and one more for b. A fifth would mean that a file left alone had been
  // read again.
  EXPECT_EQ(index.counters().reads, 4u);
}

TEST_F(DesktopEntryIndexTest, LinksOnTheWayAreFollowedAsTheyAreNow) {
  // The data directory is a link; the folder it leads to changes without an event on a watch.
  writeDesktopFile(root + "/one/applications/a.desktop", "One");
  // Both folders hold a file of the same name, so after the switch the path and the ID stay the
  // same and just the name tells which folder was read.
  writeDesktopFile(root + "/two/applications/a.desktop", "Two");
  fs::create_directory_symlink(root + "/one", dirs[0]);
  EXPECT_EQ(now(), std::vector<std::string>{"a=One@home/applications/a.desktop"});
  // Removes the link itself and not the folder it leads to. The old folder therefore stays intact,
  // with nothing in it changed.
  fs::remove(dirs[0]);
  fs::create_directory_symlink(root + "/two", dirs[0]);
  EXPECT_EQ(now(), std::vector<std::string>{"a=Two@home/applications/a.desktop"});

  // An entry that is a link to a file elsewhere, changed where it lies.
  writeDesktopFile(root + "/store/app/export/b.desktop", "B");
  fs::create_directories(dirs[1] + "/applications");
  fs::create_symlink(root + "/store/app/export/b.desktop", dirs[1] + "/applications/b.desktop");
  EXPECT_EQ(now().back(), "b=B@usr/applications/b.desktop");
  // The target lies outside the trees, so this write causes no event in the applications folder
  // that holds the link. The change is found by looking the link up again.
  writeDesktopFile(root + "/store/app/export/b.desktop", "B2");
  EXPECT_EQ(now().back(), "b=B2@usr/applications/b.desktop");

  // A dangling link whose target appears later; a linked folder (inside another applications
  // folder) whose contents change.
  fs::create_symlink(root + "/store/later.desktop", dirs[1] + "/applications/later.desktop");
  writeDesktopFile(dirs[2] + "/applications/export/b.desktop", "B2");
  fs::create_directory_symlink(dirs[2] + "/applications/export", dirs[1] + "/applications/linked");
  // The export folder can be reached as linked in the second directory and as export in the third.
  // The second comes first, so its entry has the ID linked-b, and no export-b follows it.
  auto listing = now();
  // A folder is walked once, by the first path that reaches it.
  EXPECT_EQ(listing.back(), "linked-b=B2@usr/applications/linked/b.desktop");
  // The dangling link is in place already and is not touched here. Its target coming into being
  // must be enough to make the entry count.
  writeDesktopFile(root + "/store/later.desktop", "Later");
  writeDesktopFile(dirs[2] + "/applications/export/d.desktop", "D");
  listing = now();
  // Searched for anywhere in the listing, since two entries are added at once and this check is
  // about their presence and not their place.
  EXPECT_NE(std::find(listing.begin(), listing.end(), "later=Later@usr/applications/later.desktop"),
            listing.end());
  EXPECT_NE(
      std::find(listing.begin(), listing.end(), "linked-d=D@usr/applications/linked/d.desktop"),
      listing.end());
}

TEST_F(DesktopEntryIndexTest, ALinkLoopEnds) {
  writeDesktopFile(dirs[1] + "/applications/a.desktop", "A");
  // The link leads to an applications folder, so the rule against folders outside the trees does
  // not stop it. What ends the walk is that this folder has been visited, and so no "loop-a"
  // appears beside "a".
  fs::create_directory_symlink(dirs[1] + "/applications", dirs[1] + "/applications/loop");
  EXPECT_EQ(now(), std::vector<std::string>{"a=A@usr/applications/a.desktop"});
}

TEST_F(DesktopEntryIndexTest, AFileTooLargeIsLeftOutWithOneDiagnostic) {
  // The comment alone is as long as the limit, so with the header and the name the file is certain
  // to pass it.
  writeDesktopFile(dirs[1] + "/applications/big.desktop", "Big",
                   "Comment=" + std::string(maxDesktopEntryBytes, 'x') + "\n");
  // Its ID stays taken, as by any file that is not read as an entry.
  writeDesktopFile(dirs[2] + "/applications/big.desktop", "Small Big");
  EXPECT_TRUE(now().empty());
  // Adding a file forces another listing, in which the large file is met again. The count of one
  // below shows that it is not reported a second time.
  writeDesktopFile(dirs[1] + "/applications/other.desktop", "Other");
  EXPECT_EQ(now().size(), 1u);
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_NE(diagnostics[0].find(dirs[1] + "/applications/big.desktop"), std::string::npos);
}

TEST_F(DesktopEntryIndexTest, ManyFilesReadAheadKeepTheirOrderBoundsAndDiagnostics) {
  // Enough files to be read on several threads: what is listed, bounded and reported is what
  // one thread reading them in order gives.
  DesktopEntryIndex bounded([this](std::string_view line) { diagnostics.emplace_back(line); },
                            {.files = 150});
  const std::string apps = dirs[1] + "/applications/";
  std::vector<std::string> expected;
  for (int i = 0; i < 200; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "e%03d", i);
    // The large file and the one that is no entry still use up places under the bound. Of the 150
    // files claimed 148 are expected, and e150 is not let in to make up for them.
    if (i == 10) {
      writeDesktopFile(apps + name + ".desktop", name,
                       "Comment=" + std::string(maxDesktopEntryBytes, 'x') + "\n");
    } else if (i == 20) {
      writeFile(apps + name + ".desktop", "not a desktop file");
    } else {
      writeDesktopFile(apps + name + ".desktop", name, "Name[de]=de " + std::string(name) + "\n");
      if (i < 150) expected.push_back(std::string(name) + "=de " + name);
    }
  }
  EXPECT_EQ(withBrowsers(*bounded.catalog(dirs, "de")), expected);
  // The large file comes before the first file past the bound, as in the order of the names. The
  // 50 files past the bound share one diagnostic, which names e150.
  ASSERT_EQ(diagnostics.size(), 2u);
  EXPECT_NE(diagnostics[0].find(apps + "e010.desktop"), std::string::npos) << diagnostics[0];
  EXPECT_NE(diagnostics[1].find(apps + "e150.desktop"), std::string::npos) << diagnostics[1];
  // A file changed is read again, alone, and nothing is reported twice.
  const auto reads = bounded.counters().reads;
  writeDesktopFile(apps + "e149.desktop", "e149", "Name[de]=de e149 again\n");
  // The last expected entry is e149, the highest number under the bound, so this is the one that
  // the rewrite changes.
  expected.back() = "e149=de e149 again";
  EXPECT_EQ(withBrowsers(*bounded.catalog(dirs, "de")), expected);
  // The difference from the count taken before the rewrite leaves out the first readings. It also
  // covers the large file and the broken one, which must not be read again while they are
  // unchanged.
  EXPECT_EQ(bounded.counters().reads - reads, 1u);
  EXPECT_EQ(diagnostics.size(), 2u);
}

// The rules GLib's g_app_info_get_all, should_show and get_all_for_type apply, each shown by a
// small set of files: [config]/ is the user's config folder, [home]/ and [usr]/ the first two
// data directories' applications folders.
TEST_F(DesktopEntryIndexTest, GLibRules) {
  // $PATH is narrowed to a folder with one program, so whether an Exec line finds its program does
  // not depend on what the machine has installed.
  const std::string bin = root + "/bin";
  writeExecutable(bin + "/editor", "exit 0");
  ScopedVariable path("PATH", bin);
  struct Case {
    std::string rule;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> desktops;
    std::string languages;
    std::vector<std::string> expected;
  };
  // Ends in "Name=", so each text goes on with the name itself and then, after a line break, with
  // further keys.
  const std::string entry = "[Desktop Entry]\nType=Application\nName=";
  const std::string browserTypes = "MimeType=text/html;x-scheme-handler/https;\n";
  // In the Exec case, "editor" in quotes is found once the quotes are taken off, an unclosed quote
  // and the relative bin/editor leave the entry out, and empty Exec and TryExec keys count as not
  // given. In the case of three lists, web keeps text/html through the config list but loses https
  // to the list in [usr], and without both types it is no browser.
  const std::vector<Case> cases = {
      {"OnlyShowIn against the current desktops",
       {{"[usr]/xfce-only.desktop", entry + "Xfce\nOnlyShowIn=XFCE;\n"},
        {"[usr]/not-gnome.desktop", entry + "NotGnome\nNotShowIn=GNOME;\n"},
        {"[usr]/plain.desktop", entry + "Plain\n"}},
       {"ubuntu", "GNOME"},
       "",
       {"plain=Plain"}},
      {"NotShowIn does not hide elsewhere, OnlyShowIn shows there",
       {{"[usr]/xfce-only.desktop", entry + "Xfce\nOnlyShowIn=XFCE;\n"},
        {"[usr]/not-gnome.desktop", entry + "NotGnome\nNotShowIn=GNOME;\n"}},
       {"XFCE"},
       "",
       {"not-gnome=NotGnome", "xfce-only=Xfce"}},
      {"no desktop set: OnlyShowIn hides",
       {{"[usr]/xfce-only.desktop", entry + "Xfce\nOnlyShowIn=XFCE;\n"}},
       {},
       "",
       {}},
      {"names by the language list",
       {{"[usr]/files.desktop", entry + "Files\nName[de]=Dateien\nName[fr]=Fichiers\n"}},
       {},
       "fr:de",
       {"files=Fichiers"}},
      {"an Exec program that is not there leaves the entry out, a found one keeps it",
       {{"[usr]/gone.desktop", entry + "Gone\nExec=no-such-program %U\n"},
        {"[usr]/found.desktop", entry + "Found\nExec=editor %F\n"},
        {"[usr]/absolute.desktop", entry + "Absolute\nExec=" + bin + "/editor\n"},
        {"[usr]/quoted.desktop", entry + "Quoted\nExec=\"editor\" --new\n"},
        {"[usr]/unparsable.desktop", entry + "Unparsable\nExec=\"editor\n"},
        {"[usr]/empty.desktop", entry + "Empty\nExec=\nTryExec=\n"},
        {"[usr]/relative.desktop", entry + "Relative\nExec=bin/editor\n"}},
       {},
       "",
       {"absolute=Absolute", "empty=Empty", "found=Found", "quoted=Quoted"}},
      {"a user copy that is no entry masks the system one",
       {{"[home]/editor.desktop", "[Desktop Action new]\nName=New\n[Desktop Entry]\nName=X\n"},
        {"[usr]/editor.desktop", entry + "Editor\n"},
        {"[home]/other.desktop", entry + "Other\nExec=no-such-program\n"},
        {"[usr]/other.desktop", entry + "System Other\n"},
        {"[home]/link.desktop", entry + "Link\n"},
        {"[usr]/link.desktop", "[Desktop Entry]\nType=Link\nName=Link\n"}},
       {},
       "",
       {"link=Link"}},
      {"MimeType alone makes a browser",
       {{"[usr]/web.desktop", entry + "Web\n" + browserTypes},
        {"[usr]/half.desktop", entry + "Half\nMimeType=text/html;\n"}},
       {},
       "",
       {"half=Half", "web=Web+browser"}},
      {"Added Associations make a browser, Removed take it away",
       {{"[usr]/added.desktop", entry + "Added\n"},
        {"[usr]/removed.desktop", entry + "Removed\n" + browserTypes},
        {"[config]/mimeapps.list",
         "[Added Associations]\nx-scheme-handler/https=added.desktop;\ntext/html=added.desktop;\n"
         "[Removed Associations]\ntext/html=removed.desktop;\n"}},
       {},
       "",
       {"added=Added+browser", "removed=Removed"}},
      {"the first list that names an ID decides",
       {{"[usr]/web.desktop", entry + "Web\n" + browserTypes},
        {"[config]/mimeapps.list", "[Added Associations]\ntext/html=web.desktop;\n"},
        {"[home]/mimeapps.list", "[Removed Associations]\ntext/html=web.desktop;\n"},
        {"[usr]/mimeapps.list", "[Removed Associations]\nx-scheme-handler/https=web.desktop;\n"}},
       {},
       "",
       {"web=Web"}},
      {"a data directory's list reaches no entry of an earlier directory",
       {{"[home]/web.desktop", entry + "Web\n"},
        {"[usr]/mimeapps.list",
         "[Added Associations]\nx-scheme-handler/https=web.desktop;\n"
         "text/html=web.desktop;\n"}},
       {},
       "",
       {"web=Web"}},
      {"desktop-specific lists add and remove nothing",
       {{"[usr]/web.desktop", entry + "Web\n"},
        {"[config]/gnome-mimeapps.list",
         "[Added Associations]\nx-scheme-handler/https=web.desktop;\n"
         "text/html=web.desktop;\n"}},
       {"GNOME"},
       "",
       {"web=Web"}},
  };
  const std::string config = root + "/config";
  for (const auto& [rule, files, desktops, languages, expected] : cases) {
    // The cases share the same folders, so what the last one wrote is cleared first. A left-over
    // mimeapps.list would change the browser flags of the next case.
    fs::remove_all(config);
    for (const auto& dir : dirs) fs::remove_all(dir);
    for (const auto& [name, text] : files) {
      std::string file = name;
      for (const auto& [tag, folder] :
           std::vector<std::pair<std::string, std::string>>{{"[config]", config},
                                                            {"[home]", dirs[0] + "/applications"},
                                                            {"[usr]", dirs[1] + "/applications"}}) {
        // Turns the tag into a real folder: "[usr]/web.desktop" becomes applications/web.desktop
        // in the second data directory. A list tagged [home] or [usr] thus lies inside the
        // applications folder, while a [config] one lies directly in the config folder.
        if (file.starts_with(tag)) file = folder + file.substr(tag.size());
      }
      writeFile(file, text);
    }
    // A new index for each case, so that nothing kept from the files of the case before can decide
    // the result.
    DesktopEntryIndex fresh([](std::string_view) {});
    EXPECT_EQ(withBrowsers(*fresh.catalog(DesktopEnvironment{dirs, {config}, languages, desktops})),
              expected)
        << rule;
  }
}

TEST_F(DesktopEntryIndexTest, AssociationsAreReadAgainWhenAListChanges) {
  const std::string config = root + "/config";
  const DesktopEnvironment environment{dirs, {config}, "", {}};
  writeDesktopFile(dirs[1] + "/applications/web.desktop", "Web");
  // Asked before the config folder exists, so the list written next arrives together with its
  // folder.
  EXPECT_EQ(withBrowsers(*index.catalog(environment)), std::vector<std::string>{"web=Web"});
  const std::string added =
      "[Added Associations]\nx-scheme-handler/https=web.desktop;\ntext/html=web.desktop;\n";
  writeFile(config + "/mimeapps.list", added);
  EXPECT_EQ(withBrowsers(*index.catalog(environment)), std::vector<std::string>{"web=Web+browser"});
  // Edited in place, as editors that keep the file do.
  {
    // Truncating keeps the same file in the folder, unlike a replacement by rename, so the change
    // has to be seen as a write to the list and not as a new name.
    std::ofstream out(config + "/mimeapps.list", std::ios::trunc);
    out << "[Added Associations]\n";
  }
  EXPECT_EQ(withBrowsers(*index.catalog(environment)), std::vector<std::string>{"web=Web"});
  // The list of a data directory counts for web because the entry lies in that same directory.
  writeFile(dirs[1] + "/applications/mimeapps.list", added);
  EXPECT_EQ(withBrowsers(*index.catalog(environment)), std::vector<std::string>{"web=Web+browser"});
  fs::remove(dirs[1] + "/applications/mimeapps.list");
  EXPECT_EQ(withBrowsers(*index.catalog(environment)), std::vector<std::string>{"web=Web"});
  // A list that is a link to a file kept elsewhere, edited there.
  writeFile(root + "/dotfiles/mimeapps.list", "[Added Associations]\n");
  fs::remove(config + "/mimeapps.list");
  fs::create_symlink(root + "/dotfiles/mimeapps.list", config + "/mimeapps.list");
  EXPECT_EQ(withBrowsers(*index.catalog(environment)), std::vector<std::string>{"web=Web"});
  // The added comment line makes the text longer still, so its size differs from all the lists
  // written before it, and the new status does not rest on the time stamps alone.
  writeFile(root + "/dotfiles/mimeapps.list", added + "# longer\n");
  EXPECT_EQ(withBrowsers(*index.catalog(environment)), std::vector<std::string>{"web=Web+browser"});
  // A config folder that appears.
  const std::string later = root + "/later-config";
  const DesktopEnvironment withLater{dirs, {later, config}, "", {}};
  // Empties the old list first, so that the browser flag expected at the end can come from nowhere
  // but the new config folder.
  writeFile(root + "/dotfiles/mimeapps.list", "[Added Associations]\n");
  EXPECT_EQ(withBrowsers(*index.catalog(withLater)), std::vector<std::string>{"web=Web"});
  writeFile(later + "/mimeapps.list", added);
  EXPECT_EQ(withBrowsers(*index.catalog(withLater)), std::vector<std::string>{"web=Web+browser"});
}

TEST_F(DesktopEntryIndexTest, LinksToFoldersOutsideTheTreesAreLeftOutWithOneDiagnostic) {
  const std::string apps = dirs[0] + "/applications";
  writeDesktopFile(apps + "/a.desktop", "A");
  writeDesktopFile(root + "/elsewhere/applications/b.desktop", "B");
  writeDesktopFile(dirs[1] + "/applications/suite/c.desktop", "C");
  fs::create_directory_symlink("/usr", apps + "/usr-link");
  // The folder that this link leads to has an applications subfolder of its own, but it is not
  // among the data directories, so b.desktop stays out.
  fs::create_directory_symlink(root + "/elsewhere", apps + "/elsewhere");
  // Inside another applications folder: followed.
  fs::create_directory_symlink(dirs[1] + "/applications/suite", apps + "/suite");
  const std::vector<std::string> expected = {"a=A@home/applications/a.desktop",
                                             "suite-c=C@home/applications/suite/c.desktop"};
  EXPECT_EQ(now(), expected);
  // Causes a second listing, which meets both outside links again. Two diagnostics in all, one for
  // each link, show that neither is repeated.
  writeDesktopFile(apps + "/d.desktop", "D");
  EXPECT_EQ(now().size(), 3u);
  EXPECT_EQ(diagnostics.size(), 2u);
  for (const auto& line : diagnostics) {
    EXPECT_NE(line.find("outside the applications folders"), std::string::npos) << line;
  }
}

TEST_F(DesktopEntryIndexTest, AFolderWatchedForSeveralReasonsStillSeesEdits) {
  // The applications folder is also a folder of $PATH and holds an absolute TryExec program:
  // the index's three uses of its watch must not take each other's events away.
  const std::string apps = dirs[1] + "/applications";
  // The program lies among the desktop files but has no .desktop ending, so it does not become an
  // entry itself.
  writeExecutable(apps + "/tool", "exit 0");
  ScopedVariable path("PATH", apps);
  writeDesktopFile(apps + "/tool.desktop", "Tool", "TryExec=" + apps + "/tool\nExec=tool\n");
  EXPECT_EQ(now(), std::vector<std::string>{"tool=Tool@usr/applications/tool.desktop"});
  for (const std::string name : {"Tool 2", "Tool 3"}) {
    {
      // The same file, rewritten in place.
      std::ofstream out(apps + "/tool.desktop", std::ios::trunc);
      // The new text has no TryExec but keeps Exec=tool, so the entry still depends on a program
      // found through $PATH. Both new names are equally long, so the second edit does not even
      // change the size.
      out << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=tool\n";
    }
    EXPECT_EQ(now(), std::vector<std::string>{"tool=" + name + "@usr/applications/tool.desktop"});
  }
  // One scan for the first catalog and one for each of the two edits. More would mean that the
  // index lists the trees without an event, which would hide a lost watch.
  EXPECT_EQ(index.counters().scans, 3u) << "each edit was seen by its event, not by chance";
}

TEST_F(DesktopEntryIndexTest, WhatTheIndexHoldsIsBounded) {
  // Bounds of three files and of about two entries' texts, each passed once.
  DesktopEntryIndex bounded([this](std::string_view line) { diagnostics.emplace_back(line); },
                            {.files = 3, .textBytes = 2 * (2000 + 200)});
  const std::string apps = dirs[1] + "/applications/";
  for (const char* name : {"a", "b", "c", "d"}) {
    writeDesktopFile(apps + name + ".desktop", std::string(2000, *name));
  }
  auto listedNow = [&] {
    std::vector<std::string> ids;
    for (const auto& candidate : bounded.catalog(dirs, "")->candidates()) {
      ids.push_back(*candidate.bundleId);
    }
    return ids;
  };
  // Of the four files, d is past the bound of three, and c is claimed but its text no longer fits
  // beside those of a and b.
  EXPECT_EQ(listedNow(), (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(diagnostics.size(), 2u);
  EXPECT_NE(diagnostics[0].find(apps + "c.desktop"), std::string::npos) << diagnostics[0];
  EXPECT_NE(diagnostics[1].find(apps + "d.desktop"), std::string::npos) << diagnostics[1];
  // Room made by an entry gone is taken by the next scan, without another diagnostic.
  fs::remove(apps + "a.desktop");
  // With a gone, b, c and d are just within the bound of three files. The texts of b and c fit,
  // and d is now the one left out for its text, silently, since that bound has been reported.
  EXPECT_EQ(listedNow(), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(diagnostics.size(), 2u);
}

TEST_F(DesktopEntryIndexTest, WithoutWatchesRescansRunOffTheCallersThread) {
  // No folder can be watched: nothing tells of changes, so the trees are looked at again after
  // every call, by the index's own thread, while calls answer from the last complete scan.
  DesktopEntryIndex unwatched([](std::string_view) {}, {.watches = 0});
  // In a subfolder: the status of the applications folders themselves is looked at by every
  // call, and tells of a change there for certain.
  const std::string apps = dirs[1] + "/applications/suite/";
  writeDesktopFile(apps + "a.desktop", "A");
  // There is no earlier scan to answer from, so this first call scans on the calling thread and
  // its result can be checked at once.
  EXPECT_EQ(listed(*unwatched.catalog(dirs, ""), root),
            std::vector<std::string>{"suite-a=A@usr/applications/suite/a.desktop"});
  writeDesktopFile(apps + "b.desktop", "B");
  // Limits how long a failing run can take. A passing one leaves the loop as soon as both entries
  // are seen.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::size_t calls = 0;
  // Each call answers from the last complete scan and has the trees looked at again, so the loop
  // both asks for the new entry and drives the scans that find it.
  while (unwatched.catalog(dirs, "")->candidates().size() < 2 &&
         std::chrono::steady_clock::now() < deadline) {
    ++calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Reads the last complete catalog without starting another scan, so the check itself does not
  // add to the work counted below.
  EXPECT_EQ(listed(*unwatched.latest(), root),
            (std::vector<std::string>{"suite-a=A@usr/applications/suite/a.desktop",
                                      "suite-b=B@usr/applications/suite/b.desktop"}))
      << calls << " calls";
  const auto counters = unwatched.counters();
  EXPECT_EQ(counters.watches, 0u);
  EXPECT_GE(counters.backgroundScans, 1u);
  // The total includes the scans on the index's own thread. Taking those away leaves the scans
  // that a caller had to wait for.
  EXPECT_EQ(counters.scans - counters.backgroundScans, 1u) << "only the first scan on the caller's";
}

TEST_F(DesktopEntryIndexTest, WhatIsLateCountsAsMissingAndIsLookedAtAgainAfterwards) {
  // The only look-up thread is held, so every look-up outside the trees is late.
  ForeignPaths paths([](std::string_view) {},
                     {.deadline = std::chrono::milliseconds(100), .threads = 1});
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
  };
  // Shared with the look-up's function, which runs on another thread, so the gate lasts as long as
  // either side still uses it.
  const auto gate = std::make_shared<Gate>();
  // The call has to return while its look-up is still blocked, for the gate is opened further down
  // by this same thread. It does so at the deadline and leaves the one look-up thread busy.
  paths.lookAtEach({"/held/file"}, [gate](std::size_t) {
    std::unique_lock lock(gate->mutex);
    gate->opened.wait(lock, [&] { return gate->open; });
  });
  // Declared after paths, which it refers to, so it is destroyed first.
  DesktopEntryIndex late([](std::string_view) {}, {.foreignPaths = &paths});
  const std::string bin = root + "/bin";
  writeExecutable(bin + "/present", "exit 0");
  const std::string apps = dirs[1] + "/applications/";
  writeDesktopFile(apps + "plain.desktop", "Plain");
  writeDesktopFile(apps + "tried.desktop", "Tried", "TryExec=" + bin + "/present\n");
  writeDesktopFile(root + "/elsewhere/linked.desktop", "Linked");
  fs::create_symlink(root + "/elsewhere/linked.desktop", apps + "linked.desktop");
  // Plain is read inside the trees and needs no look-up elsewhere. Tried waits for its program and
  // linked for its target, and as both are late, their IDs are left out.
  EXPECT_EQ(listed(*late.catalog(dirs, ""), root),
            std::vector<std::string>{"plain=Plain@usr/applications/plain.desktop"});

  {
    std::lock_guard lock(gate->mutex);
    // Set under the mutex, so the waiting thread cannot test the flag, miss the change and then
    // sleep through the notification.
    gate->open = true;
    gate->opened.notify_all();
  }
  const std::vector<std::string> all{"linked=Linked@usr/applications/linked.desktop",
                                     "plain=Plain@usr/applications/plain.desktop",
                                     "tried=Tried@usr/applications/tried.desktop"};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The first calls after the gate opens may still answer from the scan in which the look-ups were
  // late, so the full listing is polled for and not expected at once.
  while (listed(*late.catalog(dirs, ""), root) != all &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(listed(*late.catalog(dirs, ""), root), all) << "looked at again, not kept as missing";
}

TEST_F(DesktopEntryIndexTest, NamesThatAreNotUTF8AreLeftOut) {
  // The byte E9 followed by a dot is not valid UTF-8, though a Linux file name may hold it. The
  // entry inside is well formed, so the name alone leaves it out, and its neighbour is listed as
  // usual.
  writeDesktopFile(dirs[1] + "/applications/caf\xe9.desktop", "Bad");
  writeDesktopFile(dirs[1] + "/applications/good.desktop", "Good");
  EXPECT_EQ(now(), std::vector<std::string>{"good=Good@usr/applications/good.desktop"});
}

}  // namespace
}  // namespace adapter
