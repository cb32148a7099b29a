// Tests of the application list rules: scan roots, the bundle scan, browsers and the sorted
// inventory.
#include "adapter_core/app_inventory.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace adapter {
namespace {

using Listing = std::optional<std::vector<DirectoryEntry>>;

// The directory flag matters to the scanner only for names that are not bundles; a bundle name is
// accepted before the flag is looked at.
DirectoryEntry dir(std::string name) { return {std::move(name), true}; }
DirectoryEntry file(std::string name) { return {std::move(name), false}; }

/// A file system of listings; a directory not in the map cannot be listed. Records every call.
struct FakeDirectories {
  // A key with an empty vector is a directory that lists as empty; a missing key is one that
  // cannot be listed.
  std::map<std::string, Listing> listings;
  // Repeated paths are kept, so a test can check the exact order and number of listings.
  std::vector<std::string> calls;

  AppScanner::ListDirectory lister() {
    // The function captures this object by pointer, so it must not outlive it. appPaths calls it
    // synchronously and does not keep it.
    return [this](const std::string& path) -> Listing {
      calls.push_back(path);
      const auto found = listings.find(path);
      return found == listings.end() ? std::nullopt : found->second;
    };
  }
};

// The home path is joined by plain concatenation, so "/Users/demo/" yields a double slash that is
// left in place.
TEST(AppScannerTest, RootsEndWithTheHomeApplications) {
  struct Case {
    std::string home;
    std::string fifth;
  };
  const std::vector<Case> cases = {
      {"/Users/demo", "/Users/demo/Applications"},
      {"/Users/demo/", "/Users/demo//Applications"},
      {"", "/Applications"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AppScanner::roots(c.home),
              (std::vector<std::string>{"/Applications", "/Applications/Utilities",
                                        "/System/Applications", "/System/Applications/Utilities",
                                        c.fifth}))
        << c.home;
  }
}

// Delta.app appears twice because /Applications/Utilities is reached both as a folder below
// /Applications and as a root of its own; the scan leaves duplicates to AppInventory::build.
// Beta.app is a plain file, yet it is kept, since the name alone makes a bundle.
TEST(AppScannerTest, WorkedExampleScansOneLevelInListingOrder) {
  FakeDirectories fs;
  // Games/Deep can be listed here, so the absence of TooDeep.app from the result proves the depth
  // limit and not a failed listing.
  fs.listings = {
      {"/Applications", std::vector{dir(".Hidden.app"), dir("Alpha.app"), dir("Games"),
                                    file("notes.txt"), dir("Utilities"), file("Beta.app")}},
      {"/Applications/Games",
       std::vector{dir("Gamma.app"), dir("Deep"), dir(".Old.app"), file("Readme")}},
      {"/Applications/Games/Deep", std::vector{dir("TooDeep.app")}},
      {"/Applications/Utilities", std::vector{dir("Delta.app")}},
      {"/System/Applications", std::vector{dir("Epsilon.app")}},
      {"/Users/demo/Applications", std::vector{dir("Zed.app")}},
  };
  EXPECT_EQ(AppScanner::appPaths(AppScanner::roots("/Users/demo"), fs.lister()),
            (std::vector<std::string>{
                "/Applications/Alpha.app",
                "/Applications/Games/Gamma.app",
                "/Applications/Utilities/Delta.app",
                "/Applications/Beta.app",
                "/Applications/Utilities/Delta.app",
                "/System/Applications/Epsilon.app",
                "/Users/demo/Applications/Zed.app",
            }));
  // Bundles, plain files and anything two levels down are never listed.
  EXPECT_EQ(fs.calls, (std::vector<std::string>{
                          "/Applications",
                          "/Applications/Games",
                          "/Applications/Utilities",
                          "/Applications/Utilities",
                          "/System/Applications",
                          "/System/Applications/Utilities",
                          "/Users/demo/Applications",
                      }));
}

TEST(AppScannerTest, EdgeCases) {
  struct Case {
    const char* what;
    std::vector<std::string> roots;
    std::map<std::string, Listing> listings;
    std::vector<std::string> expected;
  };
  // Where a case is about not descending, the inner directory is listable and holds a bundle, so a
  // wrong descent would add a path. Foo.APP is the opposite: it is no bundle by name, so it is
  // entered as a folder, while the plain file Bar.APP is dropped. The name ".app" falls to the
  // hidden check.
  const std::vector<Case> cases = {
      {"no roots", {}, {}, {}},
      {"roots that list as empty or absent",
       {"/a", "/b"},
       {{"/a", std::vector<DirectoryEntry>{}}},
       {}},
      {"an absent root is skipped and the next one scanned",
       {"/missing", "/b"},
       {{"/b", std::vector{dir("B.app")}}},
       {"/b/B.app"}},
      {"suffix test is case-sensitive; such a directory is descended into",
       {"/r"},
       {{"/r", std::vector{dir("Foo.APP"), file("Bar.APP")}},
        {"/r/Foo.APP", std::vector{dir("Inner.app")}}},
       {"/r/Foo.APP/Inner.app"}},
      {"a bundle is never descended into",
       {"/r"},
       {{"/r", std::vector{dir("Outer.app")}}, {"/r/Outer.app", std::vector{dir("Inner.app")}}},
       {"/r/Outer.app"}},
      {"second level: hidden skipped, plain files kept, non-bundles ignored",
       {"/r"},
       {{"/r", std::vector{dir("Sub")}},
        {"/r/Sub", std::vector{dir(".Hidden.app"), file("Tool.app"), dir("Folder"), file(".app")}}},
       {"/r/Sub/Tool.app"}},
      {"an unlistable subdirectory contributes nothing",
       {"/r"},
       {{"/r", std::vector{dir("Locked"), dir("A.app")}}},
       {"/r/A.app"}},
  };
  for (const Case& c : cases) {
    // A fresh file system for each case keeps listings from leaking into the next.
    FakeDirectories fs;
    fs.listings = c.listings;
    EXPECT_EQ(AppScanner::appPaths(c.roots, fs.lister()), c.expected) << c.what;
  }
}

// The https identifiers form a set of canonical forms in which each html identifier is looked up.
// The result is a set as well, so {"b", "a", "b"} and {"a", "a", "b"} give "a" and "b" once each.
TEST(BrowserClassifierTest, BrowsersHandleBothHttpsAndHtml) {
  struct Case {
    std::vector<std::string> https;
    std::vector<std::string> html;
    std::set<std::string> expected;
  };
  // Letter case counts, so "A" and "a" do not match. Accents count too: "e" followed by a
  // combining acute equals the single composed letter, but not a bare "e".
  const std::vector<Case> cases = {
      {{"a", "b", ""}, {"b", "c", ""}, {"b"}},
      {{}, {"a"}, {}},
      {{"a"}, {}, {}},
      {{"b", "a", "b"}, {"a", "a", "b"}, {"a", "b"}},
      {{"A"}, {"a"}, {}},
      // Canonically equivalent identifiers are one identifier, held in composed form.
      {{"org.cafe\xCC\x81"}, {"org.caf\xC3\xA9"}, {"org.caf\xC3\xA9"}},
      {{"org.caf\xC3\xA9"}, {"org.cafe\xCC\x81"}, {"org.caf\xC3\xA9"}},
      {{"org.cafe\xCC\x81"}, {"org.cafe"}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BrowserClassifier::browserBundleIds(c.https, c.html), c.expected)
        << testing::PrintToString(c.https) << " & " << testing::PrintToString(c.html);
  }
}

// Seven candidates become four: two lack an identifier and the second org.demo.zed is a duplicate.
// The accented "\xC3\xA9mail" and "Email" fold to the same key, so org.demo.a goes before
// org.demo.b. The candidate without a name takes its identifier as name and sorts under "o",
// between the mail entries and "Zed".
TEST(AppInventoryTest, WorkedExample) {
  const std::vector<AppCandidate> candidates = {
      {"org.demo.zed", " Zed\n", "/Applications/Zed.app"},
      {std::nullopt, "Tool", "/Applications/Tool.app"},
      {"", "Blank", "/Applications/Blank.app"},
      {"org.demo.alpha", "", "/Applications/Alpha.app"},
      {"org.demo.zed", "Zed Preview", "/Users/demo/Applications/Zed.app"},
      {"org.demo.b", "\xC3\xA9mail", "/Applications/Mail B.app"},
      {"org.demo.a", "Email", "/Applications/Mail A.app"},
  };
  // Rows follow the field order of InstalledApp: identifier, name, path, browser flag.
  EXPECT_EQ(AppInventory::build(candidates, {"org.demo.zed"}),
            (std::vector<InstalledApp>{
                {"org.demo.a", "Email", "/Applications/Mail A.app", false},
                {"org.demo.b", "\xC3\xA9mail", "/Applications/Mail B.app", false},
                {"org.demo.alpha", "org.demo.alpha", "/Applications/Alpha.app", false},
                {"org.demo.zed", "Zed", "/Applications/Zed.app", true},
            }));
}

TEST(AppInventoryTest, EdgeCases) {
  struct Case {
    const char* what;
    std::vector<AppCandidate> candidates;
    std::vector<InstalledApp> expected;
  };
  // One text in two encodings. De-duplication and the tie-break use the canonical form, but the
  // record returns the identifier exactly as the candidate gave it.
  const std::string composed = "org.caf\xC3\xA9";
  const std::string decomposed = "org.cafe\xCC\x81";
  // The tie-break case depends on normalising: as raw bytes the decomposed identifier would
  // precede "org.caff", because "e" is less than "f". Composed, its next byte is 0xC3, which is
  // greater than "f", so "org.caff" comes first. "App 10" precedes "App 2" because "1" is less
  // than "2". "ECLAIR" and its accented twin share a key and fall back to identifiers "2" and "3",
  // ahead of the longer "eclairs". That accented literal is split in two because a hex escape
  // would otherwise swallow the "c" that follows.
  const std::vector<Case> cases = {
      {"empty input", {}, {}},
      {"the first duplicate wins, even with an empty name",
       {{"x", "", "/first"}, {"x", "Named", "/second"}},
       {{"x", "x", "/first", false}}},
      {"canonically equivalent identifiers are duplicates; the first is kept as given",
       {{decomposed, "One", "/1"}, {composed, "Two", "/2"}},
       {{decomposed, "One", "/1", false}}},
      {"names are trimmed; white space only falls back to the identifier",
       {{"m", "  Mail  ", "/m"}, {"w", " \t\n\xE2\x80\xA8", "/w"}},
       {{"m", "Mail", "/m", false}, {"w", "w", "/w", false}}},
      {"an identifier of spaces is kept untrimmed",
       {{"  ", "Spaces", "/s"}},
       {{"  ", "Spaces", "/s", false}}},
      {"no numeric ordering",
       {{"two", "App 2", "/2"}, {"ten", "App 10", "/10"}},
       {{"ten", "App 10", "/10", false}, {"two", "App 2", "/2", false}}},
      {"equal names ignoring case are ordered by identifier, upper case first",
       {{"org.z", "zed", "/z"}, {"org.Z", "Zed", "/Z"}, {"org.y", "ZED", "/y"}},
       {{"org.Z", "Zed", "/Z", false},
        {"org.y", "ZED", "/y", false},
        {"org.z", "zed", "/z", false}}},
      {"the identifier tie-break compares canonical forms",
       {{decomposed, "Same", "/e"}, {"org.caff", "Same", "/f"}},
       {{"org.caff", "Same", "/f", false}, {decomposed, "Same", "/e", false}}},
      {"names ignore diacritics and case across the whole string",
       {{"3",
         "\xC3\x89"
         "clair",
         "/3"},
        {"1", "eclairs", "/1"},
        {"2", "ECLAIR", "/2"}},
       {{"2", "ECLAIR", "/2", false},
        {"3",
         "\xC3\x89"
         "clair",
         "/3", false},
        {"1", "eclairs", "/1", false}}},
  };
  for (const Case& c : cases) {
    // No browsers are passed, so the flag is false in every expected record.
    EXPECT_EQ(AppInventory::build(c.candidates, {}), c.expected) << c.what;
  }
}

// isBrowser holds for every form of a browser's identifier, as de-duplication treats them.
TEST(AppInventoryTest, BrowsersAreMatchedByCanonicalEquivalence) {
  const std::string composed = "org.caf\xC3\xA9";
  const std::string decomposed = "org.cafe\xCC\x81";
  // The second identifier differs from the first only by the missing accent and must not be marked
  // as a browser.
  const std::vector<AppCandidate> candidates = {{decomposed, "Cafe", "/c"},
                                                {"org.cafe", "Plain", "/p"}};
  const std::vector<InstalledApp> expected = {{decomposed, "Cafe", "/c", true},
                                              {"org.cafe", "Plain", "/p", false}};
  // The set as the classifier gives it (composed), and as another caller might hold it.
  const auto fromHandlers = BrowserClassifier::browserBundleIds({decomposed}, {composed});
  // build normalises the set it is given, so a decomposed member matches just as the composed one
  // does; without that step the second round would lose the flag.
  for (const auto& browsers : {fromHandlers, std::set<std::string>{decomposed}}) {
    EXPECT_EQ(AppInventory::build(candidates, browsers), expected);
  }
}

}  // namespace
}  // namespace adapter
