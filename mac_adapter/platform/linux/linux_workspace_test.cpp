// Tests of LinuxWorkspace against real directories, files and processes.
#include "mac_adapter/platform/linux/linux_workspace.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "adapter_core/app_inventory.h"
#include "mac_adapter/icon_rendering.h"
#include "mac_adapter/platform/linux/bundles/bundle_layout_testing.h"
#include "mac_adapter/platform/linux/desktop_entries/desktop_files_testing.h"
#include "mac_adapter/platform/linux/icons/icon_files_testing.h"

namespace adapter {
namespace {

using BundleLayout::makeBundle;
using BundleLayout::TemporaryDirectory;
using BundleLayout::writeFile;

// Sets HOME for the length of a test and puts the old value back.
class ScopedHome {
 public:
  // A null `value` removes HOME, while "" sets it to an empty text, so a test can tell the two
  // cases apart. The old value is copied before the change, since the pointer from getenv may not
  // survive a setenv.
  explicit ScopedHome(const char* value) {
    if (const char* old = std::getenv("HOME")) saved_ = old;
    if (value != nullptr) {
      setenv("HOME", value, 1);
    } else {
      unsetenv("HOME");
    }
  }
  ~ScopedHome() {
    if (saved_) {
      setenv("HOME", saved_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

 private:
  // Holds nothing when HOME was not set at construction; the destructor then removes the variable
  // instead of leaving an empty one behind.
  std::optional<std::string> saved_;
};

// Works out the expected fallback from the entry of the user running the tests, so no account name
// or path is fixed here. A user without an entry gives an empty string.
std::string passwordDatabaseHome() {
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr ? entry->pw_dir : "";
}

TEST(LinuxWorkspaceTest, HomeDirectoryFromTheEnvironmentElseThePasswordDatabase) {
  // One workspace serves all three blocks: homeDirectory() asks for the directory again on each
  // call, so a change of HOME shows at once. An empty HOME is expected to count as no HOME at all.
  LinuxWorkspace workspace;
  {
    ScopedHome home("/home/demo");
    EXPECT_EQ(workspace.homeDirectory(), "/home/demo");
  }
  {
    ScopedHome home("");
    EXPECT_EQ(workspace.homeDirectory(), passwordDatabaseHome());
  }
  {
    ScopedHome home(nullptr);
    EXPECT_EQ(workspace.homeDirectory(), passwordDatabaseHome());
  }
}

// fileExists goes through stat, which follows links: `folder-link` reports the folder behind it,
// and `dangling` fails like a path that is not there. `file/inside` fails too, because a path
// cannot go on below a plain file.
TEST(LinuxWorkspaceTest, FileExistsFollowsLinks) {
  TemporaryDirectory dir;
  const auto& root = dir.path();
  writeFile(root + "/file", "x");
  BundleLayout::makeDirectories(root + "/folder");
  std::filesystem::create_symlink(root + "/folder", root + "/folder-link");
  std::filesystem::create_symlink(root + "/file", root + "/file-link");
  std::filesystem::create_symlink(root + "/missing", root + "/dangling");
  LinuxWorkspace workspace;
  struct Case {
    std::string name;
    bool exists, isDirectory;
  } cases[] = {
      {"file", true, false},         {"folder", true, true},     {"folder-link", true, true},
      {"file-link", true, false},    {"dangling", false, false}, {"missing", false, false},
      {"file/inside", false, false},
  };
  for (const auto& c : cases) {
    const auto existence = workspace.fileExists(root + "/" + c.name);
    EXPECT_EQ(existence.exists, c.exists) << c.name;
    EXPECT_EQ(existence.isDirectory, c.isDirectory) << c.name;
  }
}

TEST(LinuxWorkspaceTest, ContentsOfDirectoryListsEveryEntry) {
  TemporaryDirectory dir;
  const auto& root = dir.path();
  writeFile(root + "/notes.txt", "x");
  writeFile(root + "/.hidden", "x");
  BundleLayout::makeDirectories(root + "/Folder");
  BundleLayout::makeDirectories(root + "/.Hidden.app");
  writeFile(root + "/Plain.app", "x");
  // The listing describes the link itself, so this entry is expected as false even though its
  // target is a folder. That is the opposite of fileExists, which would answer true for the same
  // path.
  std::filesystem::create_symlink(root + "/Folder", root + "/link-to-folder");

  LinuxWorkspace workspace;
  const auto contents = workspace.contentsOfDirectory(root);
  // The streamed std::get runs only when the assertion fails, which is when the variant holds the
  // error text; on success it would throw.
  ASSERT_TRUE(std::holds_alternative<std::vector<ListedEntry>>(contents))
      << std::get<std::string>(contents);
  // The flag stays optional in the map, so an entry whose type could not be found out would differ
  // from an expected false instead of passing for it.
  std::map<std::string, std::optional<bool>> entries;
  for (const auto& entry : std::get<std::vector<ListedEntry>>(contents)) {
    // emplace refuses a name it already holds; without this check an entry listed twice would
    // vanish in the map and the final comparison would still succeed.
    EXPECT_TRUE(entries.emplace(entry.name, entry.isDirectory).second) << entry.name;
  }
  const std::map<std::string, std::optional<bool>> expected = {
      {"notes.txt", false},  {".hidden", false},   {"Folder", true},
      {".Hidden.app", true}, {"Plain.app", false}, {"link-to-folder", false},
  };
  EXPECT_EQ(entries, expected);
}

TEST(LinuxWorkspaceTest, EntriesWhoseNamesAreNotUTF8AreLeftOutWithADiagnostic) {
  TemporaryDirectory dir;
  const auto& root = dir.path();
  BundleLayout::makeDirectories(root + "/Good.app");
  BundleLayout::makeDirectories(root + "/Bad\xff.app");
  writeFile(root + "/Caf\xc3\xa9 Cr\xc3\xa8me", "valid UTF-8");
  writeFile(root + "/Half\xc3", "a cut-off sequence");
  // These three bytes have the shape of a UTF-8 sequence but encode U+D800, a surrogate, which
  // UTF-8 does not allow. A check of lead and continuation bytes alone would let the name through.
  writeFile(root + "/Surrogate\xed\xa0\x80", "an encoded surrogate");
  // The folder inside gives `Inner\xfe` an entry of its own. The diagnostic for a directory with
  // an invalid path is reported only when there was something to leave out, so an empty one would
  // produce no line below.
  BundleLayout::makeDirectories(root + "/Inner\xfe/Hidden.app");

  std::vector<std::string> diagnostics;
  LinuxWorkspace workspace("/etc/machine-id",
                           [&](std::string_view line) { diagnostics.emplace_back(line); });
  const auto contents = workspace.contentsOfDirectory(root);
  ASSERT_TRUE(std::holds_alternative<std::vector<ListedEntry>>(contents));
  std::vector<std::string> names;
  for (const auto& entry : std::get<std::vector<ListedEntry>>(contents)) {
    names.push_back(entry.name);
  }
  // readdir promises no order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Caf\xc3\xa9 Cr\xc3\xa8me", "Good.app"}));
  const std::string leftOut =
      "left out a directory entry in " + root + " whose name is not valid UTF-8";
  // Four names are invalid: Bad, Half, Surrogate and Inner. The message gives the directory but
  // not the offending name, so the four lines are identical and their order does not matter.
  EXPECT_EQ(diagnostics, std::vector<std::string>(4, leftOut));

  // The scan's own listing leaves out the same entries without a word.
  diagnostics.clear();
  auto listed = LinuxWorkspace::listDirectory(root);
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->size(), 2u);

  // Every path below a directory whose own path is not valid UTF-8 would be invalid too.
  const auto inner = workspace.contentsOfDirectory(root + "/Inner\xfe");
  ASSERT_TRUE(std::holds_alternative<std::vector<ListedEntry>>(inner));
  EXPECT_TRUE(std::get<std::vector<ListedEntry>>(inner).empty());
  // One line stands for the whole directory, not one for each entry. Since the vector was last
  // cleared before listDirectory ran, the exact match also shows that listDirectory reported
  // nothing.
  EXPECT_EQ(diagnostics, std::vector<std::string>{
                             "left out the entries of a directory whose path is not valid UTF-8"});
}

TEST(LinuxWorkspaceTest, ContentsOfDirectoryErrors) {
  TemporaryDirectory dir;
  const auto& root = dir.path();
  writeFile(root + "/file", "x");
  LinuxWorkspace workspace;
  // The expected texts are those of strerror in the default C locale, so they hold as long as
  // nothing in the test process switches the language of messages. The empty path fails in opendir
  // like a missing one.
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {root + "/missing", "No such file or directory"},
      {root + "/file", "Not a directory"},
      {"", "No such file or directory"},
  };
  for (const auto& c : cases) {
    const auto contents = workspace.contentsOfDirectory(c.path);
    ASSERT_TRUE(std::holds_alternative<std::string>(contents)) << c.path;
    EXPECT_EQ(std::get<std::string>(contents), c.error) << c.path;
    // The scan's listing gives no reason for a failure: a missing path and a plain file both end
    // as nothing, already at its stat check, before the directory would be opened.
    EXPECT_EQ(LinuxWorkspace::listDirectory(c.path), std::nullopt) << c.path;
  }
}

TEST(LinuxWorkspaceTest, UnreadableDirectory) {
  if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root from reading";
  TemporaryDirectory dir;
  const auto locked = dir.path() + "/locked";
  BundleLayout::makeDirectories(locked);
  chmod(locked.c_str(), 0);
  LinuxWorkspace workspace;
  const auto contents = workspace.contentsOfDirectory(locked);
  // stat needs no permission on the directory itself, only on the way to it, so listDirectory
  // passes its existence check here and fails at opendir. This covers its second way of returning
  // nothing.
  const auto listed = LinuxWorkspace::listDirectory(locked);
  // The mode is put back before the first ASSERT, which returns from the test when it fails and
  // would otherwise leave a locked directory behind. Both readings therefore have to be taken
  // above.
  chmod(locked.c_str(), 0700);
  ASSERT_TRUE(std::holds_alternative<std::string>(contents));
  EXPECT_EQ(std::get<std::string>(contents), "Permission denied");
  EXPECT_EQ(listed, std::nullopt);
}

TEST(LinuxWorkspaceTest, ListDirectoryForTheScan) {
  TemporaryDirectory dir;
  const auto& root = dir.path();
  BundleLayout::makeDirectories(root + "/real/Folder");
  writeFile(root + "/real/File.app", "x");
  std::filesystem::create_symlink(root + "/real", root + "/linked");
  std::filesystem::create_symlink(root + "/real/Folder", root + "/real/Linked");
  // The directory asked for may itself be a link, so both names must give the same three entries.
  // Links found inside are not followed, which is why `Linked` is expected as false although it
  // points to a folder.
  for (const auto* name : {"/real", "/linked"}) {
    auto listed = LinuxWorkspace::listDirectory(root + name);
    ASSERT_TRUE(listed.has_value()) << name;
    std::sort(listed->begin(), listed->end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    EXPECT_EQ(*listed, (std::vector<DirectoryEntry>{
                           {"File.app", false}, {"Folder", true}, {"Linked", false}}))
        << name;
  }
  EXPECT_EQ(LinuxWorkspace::listDirectory(root + "/real/File.app"), std::nullopt);
}

TEST(LinuxWorkspaceTest, DisplayNameIsTheLastPathComponent) {
  LinuxWorkspace workspace;
  // None of these paths has to exist, because the name comes from the text alone. Trailing slashes
  // are dropped, but a path of nothing except slashes keeps one. No case ends in ".desktop", so
  // the desktop entries are not consulted.
  const std::pair<const char*, const char*> cases[] = {
      {"/Applications/Notes.app", "Notes.app"},
      {"/Applications/Notes.app/", "Notes.app"},
      {"/Applications/My Notes.app//", "My Notes.app"},
      {"Notes.app", "Notes.app"},
      {"/", "/"},
      {"//", "/"},
      {"", ""},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(workspace.displayNameAtPath(path), name) << path;
}

TEST(LinuxWorkspaceTest, BundleIdentifierAtPath) {
  TemporaryDirectory dir;
  const auto& root = dir.path();
  const auto xml =
      makeBundle(root, "Xml.app", "<key>CFBundleIdentifier</key><string>org.x</string>");
  const auto binary =
      makeBundle(root, "Bin.app", "<key>CFBundleIdentifier</key><string>org.b</string>",
                 BundleLayout::PlistFormat::binary);
  const auto noId = makeBundle(root, "NoId.app", "<key>CFBundleName</key><string>NoId</string>");
  // The plist breaks off in the middle of a key. A file that cannot be parsed is expected to read
  // as a bundle without an identifier, the same answer as for a missing bundle or a plain file
  // named like one.
  writeFile(root + "/Broken.app/Contents/Info.plist", "<plist><dict><key>");
  writeFile(root + "/File.app", "x");
  LinuxWorkspace workspace;
  EXPECT_EQ(workspace.bundleIdentifierAtPath(xml), "org.x");
  EXPECT_EQ(workspace.bundleIdentifierAtPath(binary), "org.b");
  EXPECT_EQ(workspace.bundleIdentifierAtPath(noId), std::nullopt);
  EXPECT_EQ(workspace.bundleIdentifierAtPath(root + "/Broken.app"), std::nullopt);
  EXPECT_EQ(workspace.bundleIdentifierAtPath(root + "/File.app"), std::nullopt);
  EXPECT_EQ(workspace.bundleIdentifierAtPath(root + "/Missing.app"), std::nullopt);

  // Read plists are kept, but never past a change.
  writeFile(xml + "/Contents/Info.plist",
            BundleLayout::infoPlistXML("<key>CFBundleIdentifier</key><string>org.y</string>"));
  // The same workspace has already read this plist, so the answer must not come from what it kept.
  // The new identifier is as long as the old one; a comparison of file sizes alone could miss the
  // change.
  EXPECT_EQ(workspace.bundleIdentifierAtPath(xml), "org.y");
  std::filesystem::remove(binary + "/Contents/Info.plist");
  EXPECT_EQ(workspace.bundleIdentifierAtPath(binary), std::nullopt);
}

TEST(LinuxWorkspaceTest, PlatformUUIDFromTheMachineIdFile) {
  TemporaryDirectory dir;
  const auto path = dir.path() + "/machine-id";
  // `serviceFound` tells whether the file is there, and `uuid` whether its content could be used.
  // White space is trimmed only at the ends: in "\t 3d1219c7 c4c5\r\n\n" the text starts at index
  // 2 and ends at index 14, so 13 characters remain, the inner space among them.
  struct Case {
    const char* label;
    std::optional<std::string> contents;  // nothing: no file
    bool serviceFound;
    std::optional<std::string> uuid;
  } cases[] = {
      {"missing", std::nullopt, false, std::nullopt},
      {"empty", "", true, ""},
      {"only white space", " \n", true, ""},
      {"trailing line feed", "3d1219c7c4c5404aaa1f6d2a48adfda4\n", true,
       "3d1219c7c4c5404aaa1f6d2a48adfda4"},
      {"surrounding white space", "\t 3d1219c7 c4c5\r\n\n", true, "3d1219c7 c4c5"},
      {"no line feed", "3D1219C7", true, "3D1219C7"},
      {"not UTF-8", "3d12\xff\xfe\n", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share one path, so the file of the case before has to go first; otherwise a case
    // without contents would read its predecessor's. Removing a file that is not there is no
    // error.
    std::filesystem::remove(path);
    if (c.contents) writeFile(path, *c.contents);
    const auto reading = LinuxWorkspace(path).readPlatformUUID();
    EXPECT_EQ(reading.serviceFound, c.serviceFound);
    EXPECT_EQ(reading.uuid, c.uuid);
  }
}

// A machine-id file that is there but cannot be read is an identity that is not readable, not
// a missing one; a path with no file at all is the missing identity.
TEST(LinuxWorkspaceTest, PlatformUUIDThatCannotBeRead) {
  TemporaryDirectory dir;
  const auto& root = dir.path();
  BundleLayout::makeDirectories(root + "/directory");
  // 100 * 1024 is 102400 bytes, above the reader's limit of 64 * 1024, or 65536. The file is
  // refused as a whole rather than cut to the limit.
  writeFile(root + "/too-long", std::string(100 * 1024, 'a'));
  writeFile(root + "/file", "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
  writeFile(root + "/locked", "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
  chmod((root + "/locked").c_str(), 0);
  // Nothing ever opens the other end of this pipe, so an ordinary blocking open for reading would
  // hang the test. The reading has to come back, and counts as present but unreadable.
  mkfifo((root + "/fifo").c_str(), 0600);
  // After a failed read the workspace tells missing from unreadable with stat, which follows the
  // link and fails with ENOENT. A dangling link is therefore a missing identity, as is a path
  // below a plain file, which gives ENOTDIR.
  std::filesystem::create_symlink(root + "/missing", root + "/dangling");
  struct Case {
    std::string path;
    bool serviceFound;
  } cases[] = {
      {root + "/directory", true},    {root + "/too-long", true}, {root + "/locked", true},
      {root + "/fifo", true},         {root + "/missing", false}, {root + "/dangling", false},
      {root + "/file/inside", false},
  };
  // Permission bits do not stop root: the locked file is read by a child that gave up root.
  const bool asRoot = geteuid() == 0;
  // The child below must be able to pass through this directory as another user. Without that, its
  // stat would fail with a permission error, which also yields serviceFound and no uuid, and the
  // case would succeed without touching the locked file.
  chmod(root.c_str(), 0755);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.path.ends_with("/locked") && asRoot) {
      const pid_t child = fork();
      if (child == 0) {
        // The group has to change first, since a process that has given up root may no longer set
        // it. Exit code 2 means the switch failed, 1 that the reading was wrong and 0 that it was
        // as expected.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        const auto reading = LinuxWorkspace(c.path).readPlatformUUID();
        // _exit ends the child without running destructors or exit handlers, so the child does not
        // clean up the temporary directory that the parent is still using.
        _exit(reading.serviceFound && !reading.uuid ? 0 : 1);
      }
      int status = -1;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      // This is the raw wait status; it is 0 only for a normal exit with code 0, so a child ended
      // by a signal fails here as well.
      EXPECT_EQ(status, 0) << "read as another user";
      // The parent is still root and could read the locked file, so the common check below does
      // not apply to this case.
      continue;
    }
    const auto reading = LinuxWorkspace(c.path).readPlatformUUID();
    EXPECT_EQ(reading.serviceFound, c.serviceFound);
    EXPECT_EQ(reading.uuid, std::nullopt);
  }
}

TEST(LinuxWorkspaceTest, VersionFromKernelRelease) {
  // Parsing stops at the first part that is not a number, and the parts after it stay 0: "6..1"
  // gives 6, 0, 0, and its last 1 is never read. The 20-digit number does not fit in 64 bits, so
  // parsing stops at the first part and the valid ".1.1" is not used either.
  const std::pair<const char*, OSVersion> cases[] = {
      {"6.1.0-18-amd64", {6, 1, 0}},
      {"5.15.0", {5, 15, 0}},
      {"6.18.44-fc-v2633", {6, 18, 44}},
      {"4.19.112+", {4, 19, 112}},
      {"5.4", {5, 4, 0}},
      {"6", {6, 0, 0}},
      {"6.1.2.3", {6, 1, 2}},
      {"6.x.1", {6, 0, 0}},
      {"6..1", {6, 0, 0}},
      {"", {0, 0, 0}},
      {"generic", {0, 0, 0}},
      {"99999999999999999999.1.1", {0, 0, 0}},
  };
  for (const auto& [release, version] : cases) {
    EXPECT_EQ(LinuxWorkspace::versionFromKernelRelease(release), version) << release;
  }
}

TEST(LinuxWorkspaceTest, ValidURLs) {
  LinuxWorkspace workspace;
  // Only the form is judged: a scheme that starts with a letter, a colon and at least one
  // character after it. "z:" fails for want of that character. Spaces and control characters are
  // refused anywhere in the text, not just in the scheme, and no host or slashes are required.
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/", true},
      {"x-apple.systempreferences:com.apple.LoginItems-Settings.extension", true},
      {"mailto:someone@example.com", true},
      {"a+b-c.d:x", true},
      {"z:", false},
      {"https", false},
      {":path", false},
      {"1http://example.com", false},
      {"ht tp://example.com", false},
      {"https://exa mple.com", false},
      {"https://example.com/\n", false},
      {"https://example.com/\x7f", false},
      {"ht_tp://example.com", false},
      {"/usr/bin", false},
      {"", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(workspace.isValidURL(text), valid) << text;
}

TEST(LinuxWorkspaceTest, NothingInFrontAndNothingOpens) {
  // The default constructor arguments give no display, so there is no frontmost application and no
  // activation to report. Adding an observer must still return a token that is not null. openURL
  // accepts only the URLs of the settings panes, so an ordinary web address is refused.
  LinuxWorkspace workspace;
  EXPECT_EQ(workspace.frontmostApplication(), nullptr);
  EXPECT_FALSE(workspace.openURL("https://example.com/"));
  EXPECT_NE(workspace.addActivationObserver({}, [](const ActivationNotification&) {}), nullptr);
}

// Installed applications come from the scan roots of the home directory.
TEST(LinuxWorkspaceTest, InstalledApplicationsAndHandlers) {
  TemporaryDirectory dir;
  const auto home = dir.path() + "/home";
  const auto apps = home + "/Applications";
  const auto web = makeBundle(apps, "Web.app", R"(
    <key>CFBundleIdentifier</key><string>org.demo.web</string>
    <key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key>
      <array><string>https</string><string>mailto</string></array></dict></array>
    <key>CFBundleDocumentTypes</key><array><dict><key>CFBundleTypeExtensions</key>
      <array><string>html</string></array></dict></array>)");
  const auto viewer = makeBundle(apps + "/Tools", "Viewer.app", R"(
    <key>CFBundleIdentifier</key><string>org.demo.viewer</string>
    <key>CFBundleDocumentTypes</key><array><dict><key>LSItemContentTypes</key>
      <array><string>public.html</string></array></dict></array>)",
                                 BundleLayout::PlistFormat::binary);
  // HOME must be set before the indexing thread starts, because that thread looks up the home
  // directory. The order of declaration matters at the end too: the workspace is destroyed first
  // and joins the thread, so HOME is not changed back while the thread may still read it.
  ScopedHome scoped(home.c_str());
  LinuxWorkspace workspace;
  workspace.startIndexing();  // lookups wait for it, or find it done
  // The machine running the tests may have handlers of its own, from other scan roots or its
  // desktop entries. Results outside the temporary home are dropped, and the rest are sorted so
  // that the order of the lookup does not count.
  const auto inHome = [&](std::vector<std::string> paths) {
    std::erase_if(paths, [&](const std::string& path) { return !path.starts_with(home); });
    std::sort(paths.begin(), paths.end());
    return paths;
  };
  EXPECT_EQ(workspace.urlForApplicationWithBundleIdentifier("org.demo.viewer"), viewer);
  EXPECT_EQ(workspace.urlForApplicationWithBundleIdentifier("org.demo.none"), std::nullopt);
  EXPECT_EQ(inHome(workspace.urlsForApplicationsToOpenURL("https://example.com/")),
            std::vector<std::string>{web});
  // Schemes compare without regard to case: the bundle declares "mailto" and the URL spells it in
  // capitals.
  EXPECT_EQ(inHome(workspace.urlsForApplicationsToOpenURL("MAILTO:someone@example.com")),
            std::vector<std::string>{web});
  // The spaces mean that no scheme is found, so the lookup returns an empty list before it
  // consults either catalog.
  EXPECT_TRUE(inHome(workspace.urlsForApplicationsToOpenURL("not a url")).empty());
  // The two bundles qualify in different ways, Web.app by the file extension html and Viewer.app
  // by the content type public.html. Viewer.app also shows that a subfolder of Applications is
  // searched.
  EXPECT_EQ(inHome(workspace.urlsForApplicationsToOpenHTML()),
            (std::vector<std::string>{viewer, web}));  // sorted
}

TEST(LinuxWorkspaceTest, RunningApplicationsWithBundleIdentifier) {
  TemporaryDirectory dir;
  const auto one = makeBundle(dir.path(), "One.app",
                              "<key>CFBundleIdentifier</key><string>org.demo.one</string>");
  const auto two = makeBundle(dir.path(), "Two.app",
                              "<key>CFBundleIdentifier</key><string>org.demo.two</string>");
  BundleLayout::installSleeper(one + "/Contents/MacOS/one");
  BundleLayout::installSleeper(two + "/Contents/MacOS/two");
  auto first = BundleLayout::runSleeper(one + "/Contents/MacOS/one");
  auto other = BundleLayout::runSleeper(two + "/Contents/MacOS/two");
  // The process of the other bundle is started between the two of One.app, so the lookup has to
  // pick by identifier and still find both instances.
  auto second = BundleLayout::runSleeper(one + "/Contents/MacOS/one");

  LinuxWorkspace workspace;
  std::vector<std::int32_t> pids;
  for (const auto& application :
       workspace.runningApplicationsWithBundleIdentifier("org.demo.one")) {
    EXPECT_EQ(application->bundlePath(), one);
    pids.push_back(application->processIdentifier());
  }
  std::vector<std::int32_t> expected = {first.pid(), second.pid()};
  // A process started later can have a smaller id once the numbers wrap around, so the expected
  // ids are sorted. The ids found are compared as they come, which requires the lookup to return
  // them in ascending order.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(pids, expected);
  EXPECT_TRUE(workspace.runningApplicationsWithBundleIdentifier("org.demo.none").empty());

  const auto all = workspace.runningApplications();
  // The list also holds whatever else runs on the machine, so only bundles below the temporary
  // directory are counted: two instances of One.app and one of Two.app. An application without a
  // bundle path counts as outside.
  EXPECT_EQ(std::count_if(all.begin(), all.end(),
                          [&](const auto& application) {
                            return application->bundlePath().value_or("").starts_with(dir.path());
                          }),
            3);
}

TEST(LinuxWorkspaceTest, IconForFileIsNeverNull) {
  TemporaryDirectory dir;
  const auto bundle =
      makeBundle(dir.path(), "Icon.app", "<key>CFBundleIconFile</key><string>Missing</string>");
  LinuxWorkspace workspace;
  // The bundle names an icon file that does not exist, and the next path has no bundle at all.
  // Both must still give an image, so callers need not handle a null one.
  EXPECT_NE(workspace.iconForFile(bundle), nullptr);
  EXPECT_NE(workspace.iconForFile(dir.path() + "/Missing.app"), nullptr);
}

TEST(LinuxWorkspaceTest, DesktopEntriesBesideBundles) {
  TemporaryDirectory dir;
  const auto home = dir.path() + "/home";
  const auto web = makeBundle(home + "/Applications", "Web.app",
                              "<key>CFBundleIdentifier</key><string>org.demo.web</string>");
  const auto user = dir.path() + "/data/applications/";
  const auto system = dir.path() + "/system/applications/";
  const auto red = dir.path() + "/red.png";
  writeFile(red, testing::textOf(testing::pngOf(testing::solidImage(4, {255, 0, 0, 255}))));
  // The MIME type is written in mixed case on purpose: the lookup asks for
  // "x-scheme-handler/https" in lower case and must still find this entry. The German name is
  // there for the locale set below.
  testing::writeDesktopFile(user + "browser.desktop", "Browser",
                            "Name[de]=Netzseite\nMimeType=text/html;X-Scheme-Handler/HTTPS;\nIcon=" +
                                red + "\n");
  testing::writeDesktopFile(system + "halfway.desktop", "Halfway",
                            "MimeType=x-scheme-handler/https;\nIcon=no-such-themed-icon\n");
  // The file name without ".desktop" becomes the identifier, here the same as the bundle's, which
  // sets up the question of which of the two a lookup returns.
  testing::writeDesktopFile(system + "org.demo.web.desktop", "Web Entry", "MimeType=text/html;\n");
  testing::writeDesktopFile(system + "background.desktop", "Background", "NoDisplay=true\n");
  ScopedHome scoped(home.c_str());
  testing::ScopedVariable dataHome("XDG_DATA_HOME", dir.path() + "/data");
  testing::ScopedVariable dataDirs("XDG_DATA_DIRS", dir.path() + "/system");
  // LC_ALL would override LC_MESSAGES, so it has to be absent for the next line to take effect.
  testing::ScopedVariable all("LC_ALL", std::nullopt);
  // There is no name for de_AT, so Browser is expected to fall back to its `Name[de]`,
  // "Netzseite". Halfway has no translation at all and keeps its plain name.
  testing::ScopedVariable messages("LC_MESSAGES", "de_AT.UTF-8");
  LinuxWorkspace workspace;

  // The entry with NoDisplay is missing from this list, yet a lookup by its identifier further
  // down still finds it.
  EXPECT_EQ(workspace.installedApplicationsBesidesBundles(),
            (std::vector<AppCandidate>{{"browser", "Netzseite", user + "browser.desktop"},
                                       {"halfway", "Halfway", system + "halfway.desktop"},
                                       {"org.demo.web", "Web Entry", system + "org.demo.web.desktop"}}));
  // Bundles come first in lookups by identifier; entries that are not listed are still found.
  EXPECT_EQ(workspace.urlForApplicationWithBundleIdentifier("org.demo.web"), web);
  EXPECT_EQ(workspace.urlForApplicationWithBundleIdentifier("background"),
            system + "background.desktop");
  EXPECT_EQ(workspace.bundleIdentifierAtPath(user + "browser.desktop"), "browser");
  EXPECT_EQ(workspace.displayNameAtPath(user + "browser.desktop"), "Netzseite");
  // The path ends in ".desktop" but no entry is known there, so both calls fall through to what
  // they do for other paths: the bundle lookup, which finds no identifier, and the last path
  // component as the name.
  EXPECT_EQ(workspace.bundleIdentifierAtPath(user + "gone.desktop"), std::nullopt);
  EXPECT_EQ(workspace.displayNameAtPath(user + "gone.desktop"), "gone.desktop");

  // Browsers list both kinds, as with bundles.
  auto identifiers = [&](const std::vector<std::string>& paths) {
    std::vector<std::string> ids;
    for (const auto& path : paths) {
      if (path.starts_with(dir.path())) ids.push_back(*workspace.bundleIdentifierAtPath(path));
    }
    return ids;
  };
  const auto https = identifiers(workspace.urlsForApplicationsToOpenURL("https://example.com/"));
  const auto html = identifiers(workspace.urlsForApplicationsToOpenHTML());
  EXPECT_EQ(https, (std::vector<std::string>{"browser", "halfway"}));
  EXPECT_EQ(html, (std::vector<std::string>{"browser", "org.demo.web"}));
  // A browser has to handle both https and HTML. "halfway" is only in the first list and
  // "org.demo.web" only in the second, which leaves "browser".
  EXPECT_EQ(BrowserClassifier::browserBundleIds(https, html), std::set<std::string>{"browser"});

  // The icon: an absolute Icon is the file drawn; an icon no theme has is the generic one.
  auto drawn = [&](const std::string& path) {
    // The icon is drawn at 16 pixels and sampled at (8, 8), near the middle, away from any effect
    // of scaling at the edges. The solid red source is red there at whatever size it is drawn.
    const auto png = renderIconPNG(workspace, [&] { return workspace.iconForFile(path); }, 16);
    return testing::pixelAt(*PngCodec::decode(testing::bytesOf(png)), 8, 8);
  };
  EXPECT_EQ(drawn(user + "browser.desktop"), (testing::Rgba{255, 0, 0, 255}));
  EXPECT_NE(drawn(system + "halfway.desktop"), (testing::Rgba{255, 0, 0, 255}));
}

}  // namespace
}  // namespace adapter
