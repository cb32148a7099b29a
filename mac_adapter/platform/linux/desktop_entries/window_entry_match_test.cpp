// Tests of window-to-entry matching: each rule, their precedence, and Exec's first word.
#include "mac_adapter/platform/linux/desktop_entries/window_entry_match.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mac_adapter/platform/linux/bundles/bundle_layout_testing.h"
#include "mac_adapter/platform/linux/desktop_entries/desktop_files_testing.h"
#include "mac_adapter/platform/linux/stalled_root_testing.h"

namespace adapter {
namespace {

// Builds small catalogs in memory and checks which desktop entry a window is matched to. Entries
// from application() go into a catalog, tables of cases pair window facts with an expected id, and
// matchWindowApplication is asked for each pair, a null result being compared as an empty string.
// The parsers of Exec values and interpreter command lines are tested directly on text. Tests
// about links and wrapper scripts write real files to a temporary folder and set PATH before the
// first match, because ExecPrograms reads PATH only when a question needs it. The last test keeps
// one ExecPrograms across questions to see what it remembers.
DesktopApplicationRef application(std::string id, std::string exec,
                                  std::optional<std::string> wmClass = std::nullopt,
                                  bool noDisplay = false) {
  DesktopEntry entry;
  entry.type = "Application";
  entry.name = id + " name";
  entry.exec = std::move(exec);
  entry.startupWMClass = std::move(wmClass);
  entry.noDisplay = noDisplay;
  // The path follows from the id: office-draw becomes /apps/office-draw.desktop, which the
  // launched-entry cases below spell out, so changing this pattern breaks them.
  return std::make_shared<DesktopApplication>(
      DesktopApplication{id, "/apps/" + id + ".desktop", std::move(entry)});
}

TEST(WindowEntryMatchTest, ExecProgramIsTheFirstWordUnquoted) {
  EXPECT_EQ(execProgram("galculator"), "galculator");
  EXPECT_EQ(execProgram("  /usr/bin/foo --new-window %U"), "/usr/bin/foo");
  // A quoted word ends at its closing quote and not at a blank, so the space in the folder name
  // stays.
  EXPECT_EQ(execProgram(R"("/opt/My App/run" %f)"), "/opt/My App/run");
  EXPECT_EQ(execProgram(R"("/opt/a\"b\\c" x)"), R"(/opt/a"b\c)");
  EXPECT_EQ(execProgram("   "), std::nullopt);
  // The raw string holds just two quote characters. The quoted word is empty, and an empty program
  // counts as none, as an Exec of blanks does.
  EXPECT_EQ(execProgram(R"("")"), std::nullopt);
}

// ViewerWindow is both the StartupWMClass of one entry and the ID of another, and most cases also
// carry a fact that a later rule could use, so a change in the order of the rules shows up as a
// wrong id.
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
    // The id of the entry that should win, or an empty string when nothing should match.
    const char* expected;
  };
  using Text = std::optional<std::string>;
  // Leaves transientFor, launchedDesktopFile and arguments unset, so the rules for dialogs and
  // launched processes take no part here. With no arguments, an interpreter names no script, which
  // is why python3.11 and sh end without a match.
  auto facts = [](Text applicationId, Text sandboxId, Text instance, Text wmClass,
                  Text executable) {
    WindowApplicationFacts result;
    result.applicationId = std::move(applicationId);
    result.sandboxId = std::move(sandboxId);
    result.wmInstance = std::move(instance);
    result.wmClass = std::move(wmClass);
    result.executable = std::move(executable);
    return result;
  };
  const std::vector<Case> cases = {
      {"the window's application id before all else",
       facts("org.example.Gtk", "org.example.Sandboxed", "viewer", "viewer",
             "/usr/bin/editor-program"),
       "org.example.Gtk"},
      {"an unknown GTK id falls through to the sandbox id",
       facts("org.example.Unknown", "org.example.Sandboxed", "editor", "editor", std::nullopt),
       "org.example.Sandboxed"},
      {"StartupWMClass before a desktop file ID of the same name, ignoring case",
       facts(std::nullopt, std::nullopt, "x", "viewerwindow", std::nullopt), "viewer"},
      {"the instance counts as well as the class",
       facts(std::nullopt, std::nullopt, "VIEWERWINDOW", "Other", std::nullopt), "viewer"},
      {"the desktop file ID, ignoring case",
       facts(std::nullopt, std::nullopt, "x", "Editor", "/usr/bin/gtk-program"), "editor"},
      {"WM_CLASS before the executable",
       facts(std::nullopt, std::nullopt, "editor", std::nullopt, "/usr/bin/gtk-program"), "editor"},
      {"the executable's file name, a NoDisplay entry included",
       facts(std::nullopt, std::nullopt, "Unrelated", "Unrelated", "/elsewhere/hidden-tool"),
       "hidden-tool"},
      {"an interpreter is no application's program",
       facts(std::nullopt, std::nullopt, std::nullopt, std::nullopt, "/usr/bin/python3.11"), ""},
      {"nothing matches", facts(std::nullopt, std::nullopt, "Unrelated", "Unrelated", "/bin/sh"),
       ""},
      {"no facts at all", WindowApplicationFacts(), ""},
  };
  for (const auto& c : cases) {
    // No ExecPrograms is passed, so a case that gets as far as the executable builds its own and
    // nothing found for one case carries over to the next.
    const auto* found = matchWindowApplication(catalog, c.facts);
    EXPECT_EQ(found ? found->id : "", c.expected) << c.what;
  }
}

TEST(WindowEntryMatchTest, AmongTheEntriesOfOneProgramTheWindowsOwnListedPlainestOneWins) {
  // Each catalog lists the entry that should lose first, so listing order alone picks wrong.
  struct Case {
    const char* what;
    std::vector<DesktopApplicationRef> catalog;
    WindowApplicationFacts facts;
    const char* expected;
  };
  // Sets no application or sandbox id, which would be tried before the executable and could settle
  // the match without any ranking.
  auto window = [](std::optional<std::string> instance, std::optional<std::string> wmClass,
                   std::string executable) {
    WindowApplicationFacts facts;
    facts.wmInstance = std::move(instance);
    facts.wmClass = std::move(wmClass);
    facts.executable = std::move(executable);
    return facts;
  };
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
    const DesktopEntryCatalog catalog(c.catalog);
    const auto* found = matchWindowApplication(catalog, c.facts);
    EXPECT_EQ(found ? found->id : "", c.expected) << c.what;
  }
}

TEST(WindowEntryMatchTest, ExecArgumentsLeaveOutTheProgramAndFieldCodes) {
  EXPECT_EQ(execArgumentCount("prog"), 0u);
  EXPECT_EQ(execArgumentCount("prog %U"), 0u);
  // Blanks at either end make no words of their own, and %u is left out because it is two
  // characters long and starts with a percent sign, which leaves --new-window.
  EXPECT_EQ(execArgumentCount("  prog --new-window %u  "), 1u);
  // The words are the program, "a b", c and %f. The quoted pair counts once and the field code not
  // at all, which gives 2.
  EXPECT_EQ(execArgumentCount(R"("/opt/My App/run" "a b" c %f)"), 2u);
  EXPECT_EQ(execArgumentCount(""), 0u);
}

TEST(WindowEntryMatchTest, AnExecutableFoundThroughPathUnderAnotherName) {
  BundleLayout::TemporaryDirectory dir;
  const std::string program = dir.path() + "/bin/real-program";
  testing::writeExecutable(program, "exit 0\n");
  // The entry's program is called alias and the executable real-program, so their file names
  // differ and only the device and inode reached through the link can match them.
  ASSERT_EQ(symlink(program.c_str(), (dir.path() + "/bin/alias").c_str()), 0);
  testing::ScopedVariable path("PATH", dir.path() + "/bin");
  // This link leads to the same file too, and its entry is listed first. It must still not match:
  // python3 is a launcher, and launchers are neither looked up in PATH nor compared with an
  // executable.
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

// Version digits and dots are cut from the end of the name first, so wish8.6 is looked up as wish.
// The words are then read left to right, an option that takes a value also skipping the next word:
// for wish, -name skips x and /opt/draw.tcl is the first plain word. The same option can differ
// between interpreters: -e carries code for perl but is a plain flag for sh.
TEST(WindowEntryMatchTest, WhatAnInterpreterRuns) {
  using Words = std::vector<std::string>;
  struct Case {
    const char* interpreter;
    Words arguments;
    // The second field is left at false for a script or jar and is true only for a Java main
    // class.
    std::optional<InterpretedProgram> expected;
  };
  const std::vector<Case> cases = {
      {"wish8.6", {"/usr/bin/tkcon"}, InterpretedProgram{"/usr/bin/tkcon"}},
      {"wish",
       {"-name", "x", "/opt/draw.tcl", "-geometry", "1x1"},
       InterpretedProgram{"/opt/draw.tcl"}},
      {"python3.11",
       {"-s", "-W", "ignore", "/usr/bin/tool", "--flag"},
       InterpretedProgram{"/usr/bin/tool"}},
      {"python3", {"-c", "import tool"}, std::nullopt},
      {"python3", {"-m", "tool"}, std::nullopt},
      {"perl", {"-w", "/usr/bin/perl-tool"}, InterpretedProgram{"/usr/bin/perl-tool"}},
      {"perl", {"-e", "print 1"}, std::nullopt},
      {"sh", {"-e", "/usr/bin/wrapper"}, InterpretedProgram{"/usr/bin/wrapper"}},
      {"bash", {"-c", "exec tool"}, std::nullopt},
      {"java",
       {"-Xmx1g", "-jar", "/usr/share/tool/tool.jar", "file"},
       InterpretedProgram{"/usr/share/tool/tool.jar"}},
      {"java",
       {"-classpath", "/usr/share/jedit/jedit.jar", "-Dx=y", "org.gjt.sp.jedit.jEdit", "file"},
       InterpretedProgram{"org.gjt.sp.jedit.jEdit", true}},
      {"java", {"-m", "tool/org.example.Main"}, std::nullopt},
      {"node", {"--", "/usr/lib/app/main.js"}, InterpretedProgram{"/usr/lib/app/main.js"}},
      {"python3", {}, std::nullopt},
      {"env", {"/usr/bin/tool"}, std::nullopt},
      {"galculator", {"/usr/bin/tool"}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The check for empty arguments is needed because back() on an empty vector is undefined, and
    // one case passes no words.
    EXPECT_EQ(interpretedProgram(c.interpreter, c.arguments), c.expected)
        << c.interpreter << " " << (c.arguments.empty() ? "" : c.arguments.back());
  }
}

// The rules after the window's own: a dialog named as its window, the entry the process was
// launched from, and for interpreters the script, jar or Java class they run.
TEST(WindowEntryMatchTest, DialogsLaunchedEntriesAndInterpretedPrograms) {
  BundleLayout::TemporaryDirectory dir;
  const std::string bin = dir.path() + "/bin";
  testing::writeExecutable(bin + "/sketch", "exec wish \"$0\"");
  // The class is looked for as plain text in a script that starts with #!, so the full dotted name
  // has to appear here exactly as on the java command line in the cases.
  testing::writeExecutable(bin + "/editor", "exec java -cp e.jar org.example.edit.Editor \"$@\"");
  // Also a program found through PATH, but its text does not name the class, so it must stay out
  // of the Java answer.
  testing::writeExecutable(bin + "/plain", "exec other");
  ASSERT_EQ(symlink((bin + "/sketch").c_str(), (bin + "/sketch-link").c_str()), 0);
  // Needed before any match, since bare names such as sketch and editor are resolved to files
  // through PATH.
  testing::ScopedVariable path("PATH", bin);
  const DesktopEntryCatalog catalog({
      application("office", "office-program"),
      application("office-draw", "office-program --draw", "OfficeDraw"),
      application("org.example.Sketch", "sketch %f"),
      application("tool-py", "python3 /opt/tool/main.py"),
      application("other-py", "python3 /opt/other/main.py"),
      application("jar-tool", "java -jar " + dir.path() + "/tool.jar"),
      application("org.example.Editor", "editor %F", "editor"),
      application("plain", "plain"),
  });
  // Here arguments is the whole command line with the interpreter's own name first;
  // matchWindowApplication drops that word before reading the rest. The interpreter is recognised
  // by the executable's file name, so python3.11 may call itself python3.
  auto facts = [](std::string executable, std::vector<std::string> arguments,
                  std::optional<std::string> wmClass = std::nullopt) {
    WindowApplicationFacts result;
    result.executable = std::move(executable);
    result.arguments = std::move(arguments);
    result.wmClass = std::move(wmClass);
    return result;
  };
  struct Case {
    const char* what;
    WindowApplicationFacts facts;
    const char* expected;
  };
  std::vector<Case> cases = {
      {"a #! script through PATH, by its file name",
       facts("/usr/bin/wish8.6", {"wish", "/usr/local/bin/sketch"}), "org.example.Sketch"},
      {"a #! script as the same file under another name",
       facts("/usr/bin/wish8.6", {"/usr/bin/wish", bin + "/sketch-link"}), "org.example.Sketch"},
      {"the script an entry's Exec gives its interpreter",
       facts("/usr/bin/python3.11", {"python3", "-u", "/opt/other/main.py"}), "other-py"},
      {"another folder's main.py is another program",
       facts("/usr/bin/python3.11", {"python3", "/srv/main.py"}), ""},
      {"a jar", facts("/usr/lib/jvm/bin/java", {"java", "-jar", dir.path() + "/tool.jar"}),
       "jar-tool"},
      {"a Java class whose window says so, started by a #! program that names it",
       facts("/usr/lib/jvm/bin/java", {"java", "-cp", "e.jar", "org.example.edit.Editor"},
             "org-example-edit-Editor"),
       "org.example.Editor"},
      {"a Java class that the window does not name",
       facts("/usr/lib/jvm/bin/java", {"java", "-cp", "e.jar", "org.example.edit.Editor"}, "Other"),
       ""},
      {"an interpreter running code of its command line",
       facts("/usr/bin/python3.11", {"python3", "-c", "/opt/other/main.py"}), ""},
  };
  // A dialog whose class names nothing, transient for a window that does.
  WindowApplicationFacts dialog = facts("/usr/bin/other", {}, "OfficeDialog");
  // The instance office is itself a desktop file ID, and that entry is listed first. The class
  // still wins, because StartupWMClass is compared over the whole catalog before any ID is.
  dialog.transientFor = WindowHints{"office", "OfficeDraw", std::nullopt};
  cases.push_back({"a dialog is named as its window", dialog, "office-draw"});
  WindowApplicationFacts ownClass = dialog;
  // The window's own facts are tried before those of the window it is transient for, and plain is
  // a desktop file ID, so the owner is not consulted.
  ownClass.wmClass = "plain";
  cases.push_back({"unless its own class names an entry", ownClass, "plain"});
  // Launched from an entry: before the executable.
  WindowApplicationFacts launched = facts("/usr/bin/office-program", {"office-program"});
  // By the executable alone office would win, since both entries run office-program and office
  // passes 0 arguments against 1 for office-draw. Only the launching file can give this result.
  launched.launchedDesktopFile = "/apps/office-draw.desktop";
  cases.push_back({"the entry it was launched from", launched, "office-draw"});
  // The file name is still that of an entry but the folder is not, so the path finds nothing and
  // the match falls through to the executable. The previous case keeps its own copy of the facts.
  launched.launchedDesktopFile = "/elsewhere/office-draw.desktop";
  cases.push_back({"a launching file that is no entry of the catalog", launched, "office"});
  for (const auto& c : cases) {
    const auto* found = matchWindowApplication(catalog, c.facts);
    EXPECT_EQ(found ? found->id : "", c.expected) << c.what;
  }
}

// A Java class's answer is kept for the catalog's life, but not one made while a program was
// late: the wrapper script it missed is found by the next question.
TEST(WindowEntryMatchTest, AJavaClassAnswerIsKeptOnlyOnceEveryProgramWasLookedAt) {
  testing::StalledRoot stalled;
  // GTEST_SKIP returns from the test, so it has to come before the stalled path is used.
  if (!stalled.skipReason().empty()) GTEST_SKIP() << stalled.skipReason();
  BundleLayout::TemporaryDirectory dir;
  const std::string bin = dir.path() + "/bin";
  std::filesystem::create_directories(bin);
  // The first folder of the search holds a file that never answers, the program of the first
  // entry: while its look-up is held, every program not found in a later folder is late.
  const std::string stalledFolder = stalled.path().substr(0, stalled.path().rfind('/'));
  const std::string stalledName = stalled.path().substr(stalled.path().rfind('/') + 1);
  testing::ScopedVariable path("PATH", stalledFolder + ":" + bin);
  // One object serves all the questions below, because both the resolved programs and the kept
  // answers live in it. It also shares ownership of the catalog, which keeps the returned
  // application pointers valid.
  const ExecPrograms programs(
      std::make_shared<const DesktopEntryCatalog>(std::vector<DesktopApplicationRef>{
          application("held", stalledName), application("org.example.Editor", "editor %F")}));
  const std::string mainClass = "org.example.edit.Editor";
  // Each call puts a new question to the same object, so what changes between calls is only the
  // files on disk and what the object has kept.
  auto ids = [&] {
    std::vector<std::string> found;
    for (const auto* application : programs.runningJavaClass(mainClass)) {
      found.push_back(application->id);
    }
    return found;
  };
  // Empty because editor is in no folder yet. If this answer were stored, the next question would
  // return it without reading the new wrapper.
  EXPECT_EQ(ids(), std::vector<std::string>{});
  // By the next question both programs are in the later folder, which the late one does not
  // hide: every program is found.
  testing::writeExecutable(bin + "/editor", "exec java -cp e.jar " + mainClass + " \"$@\"");
  // Gives the held entry a program that can be found, so that no program stays late and the next
  // answer may be stored. Its text does not name the class, so the entry itself is not a match.
  testing::writeExecutable(bin + "/" + stalledName, "exec other");
  EXPECT_EQ(ids(), std::vector<std::string>{"org.example.Editor"});
  // That answer is kept: the scripts are not read again.
  testing::writeExecutable(bin + "/editor", "exec other");
  EXPECT_EQ(ids(), std::vector<std::string>{"org.example.Editor"});
}

}  // namespace
}  // namespace adapter
