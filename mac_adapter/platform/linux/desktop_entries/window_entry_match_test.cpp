// Tests of window-to-entry matching: each rule, their precedence, and Exec's first word.
#include "mac_adapter/platform/linux/desktop_entries/window_entry_match.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "mac_adapter/platform/linux/bundles/bundle_layout_testing.h"
#include "mac_adapter/platform/linux/desktop_entries/desktop_files_testing.h"

namespace adapter {
namespace {

// Supplies the catalog entries of these tests from the parts that the cases vary. The id "editor"
// gives the name "editor name" and the path "/apps/editor.desktop", so the tests can tell entries
// apart by id alone.
DesktopApplicationRef application(std::string id, std::string exec,
                                  std::optional<std::string> wmClass = std::nullopt,
                                  bool noDisplay = false) {
  DesktopEntry entry;
  entry.type = "Application";
  entry.name = id + " name";
  entry.exec = std::move(exec);
  entry.startupWMClass = std::move(wmClass);
  entry.noDisplay = noDisplay;
  return std::make_shared<DesktopApplication>(
      DesktopApplication{id, "/apps/" + id + ".desktop", std::move(entry)});
}

TEST(WindowEntryMatchTest, ExecProgramIsTheFirstWordUnquoted) {
  EXPECT_EQ(execProgram("galculator"), "galculator");
  // Leading spaces are skipped and the word ends at the next space; the directory stays part of
  // the result.
  EXPECT_EQ(execProgram("  /usr/bin/foo --new-window %U"), "/usr/bin/foo");
  EXPECT_EQ(execProgram(R"("/opt/My App/run" %f)"), "/opt/My App/run");
  EXPECT_EQ(execProgram(R"("/opt/a\"b\\c" x)"), R"(/opt/a"b\c)");
  EXPECT_EQ(execProgram("   "), std::nullopt);
  // The Exec value here is a pair of quotes with nothing between them. An empty quoted word counts
  // as no program, not as a program with an empty name.
  EXPECT_EQ(execProgram(R"("")"), std::nullopt);
}

// Most cases give facts that point to different entries, so a rule tried out of order returns
// another id. "viewerwindow", for example, fits both the StartupWMClass of "viewer" and the id
// "ViewerWindow", and the first must win.
TEST(WindowEntryMatchTest, EachRuleAndTheirPrecedence) {
  // Every application could be found by some rule; each case shows which rule wins.
  const DesktopEntryCatalog catalog({
      application("org.example.Gtk", "gtk-program"),
      application("org.example.Sandboxed", "sandboxed-program"),
      application("viewer", "viewer-program", "ViewerWindow"),
      application("ViewerWindow", "other-program"),
      application("hidden-tool", "/opt/tool/bin/hidden-tool", std::nullopt, /*noDisplay=*/true),
      application("editor", "editor-program"),
      application("script", "python3.11 /usr/share/script/main.py"),
  });
  struct Case {
    const char* what;
    WindowApplicationFacts facts;
    const char* expected;
  };
  // The facts are filled by position: GTK application id, sandbox id, WM_CLASS instance, WM_CLASS
  // class, executable. A new case must keep that order, since all five are strings and a swap
  // would still compile.
  const std::vector<Case> cases = {
      {"GTK application id before all else",
       {"org.example.Gtk", "org.example.Sandboxed", "viewer", "viewer", "/usr/bin/editor-program"},
       "org.example.Gtk"},
      {"an unknown GTK id falls through to the sandbox id",
       {"org.example.Unknown", "org.example.Sandboxed", "editor", "editor", std::nullopt},
       "org.example.Sandboxed"},
      {"StartupWMClass before a desktop file ID of the same name, ignoring case",
       {std::nullopt, std::nullopt, "x", "viewerwindow", std::nullopt},
       "viewer"},
      {"the instance counts as well as the class",
       {std::nullopt, std::nullopt, "VIEWERWINDOW", "Other", std::nullopt},
       "viewer"},
      {"the desktop file ID, ignoring case",
       {std::nullopt, std::nullopt, "x", "Editor", "/usr/bin/gtk-program"},
       "editor"},
      {"WM_CLASS before the executable",
       {std::nullopt, std::nullopt, "editor", std::nullopt, "/usr/bin/gtk-program"},
       "editor"},
      {"the executable's file name, a NoDisplay entry included",
       {std::nullopt, std::nullopt, "Unrelated", "Unrelated", "/elsewhere/hidden-tool"},
       "hidden-tool"},
      {"an interpreter is no application's program",
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "/usr/bin/python3.11"},
       ""},
      {"nothing matches", {std::nullopt, std::nullopt, "Unrelated", "Unrelated", "/bin/sh"}, ""},
      {"no facts at all", {}, ""},
  };
  for (const auto& c : cases) {
    const auto* found = matchWindowApplication(catalog, c.facts);
    // A null result is compared as "", which no entry uses as its id, so "no match" cannot be
    // mistaken for a match. The case's text is printed because all cases fail on this same line.
    EXPECT_EQ(found ? found->id : "", c.expected) << c.what;
  }
}

// The entries within a case run the same program, so the executable alone cannot decide between
// them. The ties are broken by class, then by being listed, then by fewest arguments, then by
// order. "org.example.Viewer" shows the first step: it is NoDisplay and has two arguments against
// one, yet wins by its class.
TEST(WindowEntryMatchTest, AmongTheEntriesOfOneProgramTheWindowsOwnListedPlainestOneWins) {
  // Each catalog lists the entry that should lose first, so listing order alone picks wrong.
  struct Case {
    const char* what;
    std::vector<DesktopApplicationRef> catalog;
    WindowApplicationFacts facts;
    const char* expected;
  };
  // Leaves the GTK and sandbox ids unset, so that those stronger rules cannot settle a case before
  // the tie-breaks are reached.
  auto window = [](std::optional<std::string> instance, std::optional<std::string> wmClass,
                   std::string executable) {
    WindowApplicationFacts facts;
    facts.wmInstance = std::move(instance);
    facts.wmClass = std::move(wmClass);
    facts.executable = std::move(executable);
    return facts;
  };
  // In the field code case "term --new-window %U" counts one argument and "term %U %f" counts
  // none, so the entry with more codes still wins. In the last case both count none, which leaves
  // the order of the list to decide.
  const std::vector<Case> cases = {
      {"a dialog without an application id: the reverse-DNS ID whose last part is its class",
       {application("org.xfce.mousepad-settings", "mousepad --preferences"),
        application("org.xfce.mousepad", "mousepad %U")},
       window("mousepad", "Mousepad", "/usr/bin/mousepad"),
       "org.xfce.mousepad"},
      {"the class beats listing and arguments",
       {application("viewer-slideshow", "viewer --slideshow"),
        application("org.example.Viewer", "viewer --one --two", std::nullopt, true)},
       window("viewer", "Viewer", "/usr/bin/viewer"),
       "org.example.Viewer"},
      {"a StartupWMClass in reverse-DNS form counts by its last part",
       {application("paint-new", "paint --new"),
        application("paint-main", "paint --a --b", "org.example.Paint")},
       window(std::nullopt, "paint", "/opt/paint/bin/paint"),
       "paint-main"},
      {"without a class match, a listed entry before a NoDisplay one",
       {application("tool-helper", "tool", std::nullopt, true),
        application("tool-main", "tool --verbose")},
       window("x", "Unrelated", "/usr/bin/tool"),
       "tool-main"},
      {"then the fewest arguments, field codes not counted",
       {application("term-new-window", "term --new-window %U"), application("term", "term %U %f")},
       window(std::nullopt, std::nullopt, "/usr/bin/term"),
       "term"},
      {"then listing order",
       {application("first", "same-program %U"), application("second", "same-program %F")},
       window(std::nullopt, std::nullopt, "/usr/bin/same-program"),
       "first"},
  };
  for (const auto& c : cases) {
    // The catalog is built anew for each case, so no entry of another case can match or change the
    // listing order.
    const DesktopEntryCatalog catalog(c.catalog);
    const auto* found = matchWindowApplication(catalog, c.facts);
    EXPECT_EQ(found ? found->id : "", c.expected) << c.what;
  }
}

TEST(WindowEntryMatchTest, ExecArgumentsLeaveOutTheProgramAndFieldCodes) {
  EXPECT_EQ(execArgumentCount("prog"), 0u);
  EXPECT_EQ(execArgumentCount("prog %U"), 0u);
  EXPECT_EQ(execArgumentCount("  prog --new-window %u  "), 1u);
  // The quoted "a b" is one argument despite its space, c is the second, and %f is left out, which
  // makes two.
  EXPECT_EQ(execArgumentCount(R"("/opt/My App/run" "a b" c %f)"), 2u);
  EXPECT_EQ(execArgumentCount(""), 0u);
}

// Uses real files, because the names differ: the process runs real-program while the entry says
// "alias". The match exists only if "alias" is looked up in PATH and its link followed to the same
// file.
TEST(WindowEntryMatchTest, AnExecutableFoundThroughPathUnderAnotherName) {
  BundleLayout::TemporaryDirectory dir;
  const std::string program = dir.path() + "/bin/real-program";
  testing::writeExecutable(program, "exit 0\n");
  ASSERT_EQ(symlink(program.c_str(), (dir.path() + "/bin/alias").c_str()), 0);
  testing::ScopedVariable path("PATH", dir.path() + "/bin");
  // python3 leads to the same file too, and its entry is listed first. "aliased" can therefore win
  // only if an interpreter is not accepted as an application's program.
  ASSERT_EQ(symlink(program.c_str(), (dir.path() + "/bin/python3").c_str()), 0);
  const DesktopEntryCatalog catalog(
      {application("interpreted", "python3 /opt/x.py"), application("aliased", "alias %u")});

  WindowApplicationFacts facts;
  facts.executable = program;
  const auto* found = matchWindowApplication(catalog, facts);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->id, "aliased");
  facts.executable = "/bin/sh";
  EXPECT_EQ(matchWindowApplication(catalog, facts), nullptr);
}

}  // namespace
}  // namespace adapter
