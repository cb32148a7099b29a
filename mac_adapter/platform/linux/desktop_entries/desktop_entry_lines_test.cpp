// Tests of the adapter's own reading of desktop files: every file it decides must read as GLib
// reads it, and the files it leaves to GLib are those GLib reads in ways of its own.
#include "mac_adapter/platform/linux/desktop_entries/desktop_entry_lines.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "mac_adapter/platform/linux/desktop_entries/desktop_entry.h"
#include "mac_adapter/platform/linux/desktop_entries/desktop_files_testing.h"
#include "mac_adapter/platform/linux/desktop_entries/glib_key_file.h"

namespace adapter {
namespace {

using namespace std::string_view_literals;
using Outcome = DesktopEntryLines::Outcome;

// Checks the adapter's line reader at two levels: the outcome it reports for a file, and the entry
// readDesktopEntry builds, which must equal that of readDesktopEntryWithGLib. A table of named
// cases and then files put together from random lines go through the same two helpers. Those two
// tests need GLib's key-file functions and stop at once without them; the last two check value
// resolution and lookup against fixed results. Lookups go by position in this array: 0 is Name, 1
// Type, 2 MimeType.
constexpr std::array<std::string_view, 3> keys = {"Name", "Type", "MimeType"};

// Gives the outcome alone. The reader holds views into `file`, so it must not outlive the call;
// returning just the enum lets callers pass temporaries. The 1 keeps translations of Name and of
// no other key.
Outcome outcomeOf(std::string_view file) {
  DesktopEntryLines lines;
  return lines.read(file, keys, 1);
}

/// The contexts files are compared in: languages with and without countries and modifiers,
/// several desktops.
std::vector<DesktopEntryContext> contexts() {
  // Between them the contexts reach translations and desktop lists the cases write: `de_DE.UTF-8`
  // can take `Name[de]`, the third can take `Name[sr@latin]` or fall to `Name[fr]`, and XFCE,
  // GNOME and KDE are names used in OnlyShowIn and NotShowIn.
  return {DesktopEntryContext::of("", {}), DesktopEntryContext::of("de_DE.UTF-8", {"XFCE"}),
          DesktopEntryContext::of("sr_RS.UTF-8@latin:fr", {"GNOME", "KDE"}),
          DesktopEntryContext::of("pt_BR", {"KDE"})};
}

/// Expects readDesktopEntry to give for `file` what GLib alone gives, in every context (a value
/// the own reader leaves to GLib makes the whole file GLib's, whatever outcomeOf says).
void expectAsGLib(std::string_view file, std::string_view what) {
  for (const auto& context : contexts()) {
    // Two empty results count as equal, so a file refused by both readers passes.
    EXPECT_EQ(readDesktopEntry(file, context), readDesktopEntryWithGLib(file, context))
        << what << " (" << (context.variants.empty() ? "" : context.variants.front()) << ")";
  }
}

TEST(DesktopEntryLinesTest, ReadsWhatGLibReads) {
  ASSERT_NE(glibKeyFile(), nullptr) << glibLoadError();
  const std::string entry = "[Desktop Entry]\nType=Application\n";
  struct Case {
    const char* what;
    // A std::string, as cases are joined from pieces and one holds a NUL: that one is built from a
    // `sv` literal, whose length counts the bytes after the NUL, where a plain literal would end
    // at `Name=A`.
    std::string file;
    // The line reader's outcome, before values are resolved. `Name=a\;b` is `read` because the raw
    // text is kept, though keyFileString then gives nothing for it.
    Outcome outcome;
  };
  // Some boundaries are easy to shift by mistake. A malformed line gives `unsure`, but a file with
  // no group, or with another one first, gives `notAnEntry`. Bad UTF-8 in a value stays `read`, as
  // validity is not part of the outcome. Encoding counts only inside `[Desktop Entry]`, and there
  // `utf-8` in small letters is accepted.
  const Case cases[] = {
      {"a distribution's file",
       entry + "Name=App 7\n" + testing::benchmarkEntryKeys(7) + "[Desktop Action new]\nName=N\n",
       Outcome::read},
      {"escapes in a value", entry + "Name=a\\sb\\tc\\nd\\re\\\\f\n", Outcome::read},
      {"an escape GLib refuses in a string", entry + "Name=a\\xb\n", Outcome::read},
      {"a list escape in a string", entry + "Name=a\\;b\n", Outcome::read},
      {"a backslash at the end", entry + "Name=ab\\\n", Outcome::read},
      {"a backslash at the end of a list", entry + "Name=A\nMimeType=text/html\\\n", Outcome::read},
      {"lists with separators, escaped ones and empty items",
       entry + "Name=A\nMimeType=text/html;;x-scheme-handler/https\\;x;\nOnlyShowIn=XFCE;\n",
       Outcome::read},
      {"an escaped separator joining a desktop",
       entry + "Name=A\nOnlyShowIn=GNOME\\;KDE;\nNotShowIn=XFCE\\s;\n", Outcome::read},
      {"an empty OnlyShowIn", entry + "Name=A\nOnlyShowIn=\n", Outcome::read},
      {"a list with an escape GLib refuses", entry + "Name=A\nOnlyShowIn=X\\yZ;KDE\n",
       Outcome::read},
      {"blanks around '=' and before the key", entry + "  Name \t=  \tspaced  \n\tIcon= i\n",
       Outcome::read},
      {"blanks after a locale", entry + "Name=A\nName[de] = B\nName[fr]\t=C\n", Outcome::read},
      {"a blank before a locale", entry + "Name=A\nName [de]=B\n", Outcome::unsure},
      {"booleans", entry + "Name=A\nHidden=true \nNoDisplay=1\t\n", Outcome::read},
      {"booleans that are not", entry + "Name=A\nHidden=True\nNoDisplay=truex\n", Outcome::read},
      {"a boolean after blanks", entry + "Name=A\nNoDisplay= 1\n", Outcome::read},
      {"keys repeated, the last winning",
       entry + "Name=A\nName[de]=B\nName=C\nName[de]=D\nHidden=true\nHidden=false\n",
       Outcome::read},
      {"the group repeated", entry + "Name=A\n[Other]\nName=B\n[Desktop Entry]\nIcon=i\nName=C\n",
       Outcome::read},
      {"another group first", "[Other]\nName=B\n" + entry + "Name=A\n", Outcome::notAnEntry},
      {"groups with blanks after them", "[Desktop Entry]  \t\nName=A\n[X y] \nName=B\n",
       Outcome::read},
      {"a group GLib refuses", entry + "Name=A\n[X[y]\n", Outcome::unsure},
      {"text after a group", entry + "Name=A\n[X] y\n", Outcome::unsure},
      {"comments and blank lines", "# c\n\n  # d\n" + entry + "#Name=X\nName=A\n\n", Outcome::read},
      {"a key before any group", "Name=X\n" + entry + "Name=A\n", Outcome::unsure},
      {"no group at all", "# only a comment\n", Outcome::notAnEntry},
      {"nothing at all", "", Outcome::notAnEntry},
      {"no final line feed", entry + "Name=A", Outcome::read},
      {"line feeds with carriage returns", "[Desktop Entry]\r\nType=Application\r\nName=A\r\n",
       Outcome::unsure},
      {"a NUL", std::string("[Desktop Entry]\nName=A\0B\n"sv), Outcome::unsure},
      {"a form feed", entry + "Name=\fA\n", Outcome::unsure},
      {"a value that is not UTF-8", entry + "Name=\xff\n", Outcome::read},
      {"a translation that is not UTF-8",
       entry + "Name=A\nName[de]=\xc3\nName[sr@latin]=\xed\xa0\x80\nName[fr]=\xf4\x90\x80\x80\n",
       Outcome::read},
      {"UTF-8 that GLib takes", entry + "Name=\xef\xbf\xbe \xf0\x9f\x98\x80 \xc3\xa9\n",
       Outcome::read},
      {"a translation with every locale part",
       entry + "Name=A\nName[sr_RS.UTF-8@latin]=B\nName[sr@latin]=C\nName[de_DE.UTF-8]=D\n",
       Outcome::read},
      {"an empty locale", entry + "Name=A\nName[]=B\n", Outcome::unsure},
      {"a locale GLib refuses", entry + "Name=A\nName[d e]=B\n", Outcome::unsure},
      {"a locale of letters beyond ASCII", entry + "Name=A\nName[\xc3\xa9]=B\n", Outcome::unsure},
      {"text after a locale", entry + "Name=A\nName[de]x=B\n", Outcome::unsure},
      {"a key of other characters", entry + "Name=A\nX_Key.v2@x#=B\n", Outcome::read},
      {"a key with a blank", entry + "Name=A\nSome Key=B\n", Outcome::unsure},
      {"a line that is nothing", entry + "Name=A\njust words\n", Outcome::unsure},
      {"an empty key", entry + "Name=A\n=B\n", Outcome::unsure},
      {"the encoding GLib takes", entry + "Encoding=utf-8\nName=A\n", Outcome::read},
      {"an encoding GLib refuses", entry + "Encoding=Latin-1\nName=A\n", Outcome::unsure},
      {"an encoding in another group", entry + "Name=A\n[Other]\nEncoding=Latin-1\n",
       Outcome::read},
      {"an Exec with blanks and a field code", entry + "Name=A\nExec=  tool\t--x %U\n",
       Outcome::read},
      {"an Exec of blanks", entry + "Name=A\nExec=\\s\\t\n", Outcome::read},
      {"an Exec with quotes", entry + "Name=A\nExec=\"my tool\" 'x'\n", Outcome::read},
      {"an Exec with an open quote", entry + "Name=A\nExec=\"tool\n", Outcome::read},
      {"an Exec with a comment", entry + "Name=A\nExec=#tool x\n", Outcome::read},
      {"an Exec with a line feed", entry + "Name=A\nExec=\\ntool\\nx\n", Outcome::read},
      {"an Exec with a backslash", entry + "Name=A\nExec=to\\\\ol x\n", Outcome::read},
  };
  for (const auto& [what, file, outcome] : cases) {
    // The outcome is checked apart from the entry: a file needlessly left to GLib would still give
    // the right entry and pass the comparison below.
    EXPECT_EQ(outcomeOf(file), outcome) << what;
    expectAsGLib(file, what);
  }
}

// Puts lines into orders the table does not foresee, such as repeated keys or a bad line after
// good ones. Agreement with GLib is all that is asked of each file, as no outcome is written down
// for a random one.
TEST(DesktopEntryLinesTest, FilesOfTrickyLinesInAnyOrderAreReadAsGLibReadsThem) {
  ASSERT_NE(glibKeyFile(), nullptr) << glibLoadError();
  const std::string_view lines[] = {"[Desktop Entry]",
                                    "[Other]",
                                    "[broken",
                                    "[X] ",
                                    "Type=Application",
                                    "Type=Link",
                                    "Name=A",
                                    "Name = B\\s",
                                    "Name[de]=C",
                                    "Name[de_DE]=D\\;",
                                    "Name[sr@latin]=E",
                                    "Name[fr]=\xff",
                                    "Name[]=F",
                                    "Icon[de]=i",
                                    "Icon=j\\",
                                    "Exec=tool %U",
                                    "Exec=\"to ol\" x",
                                    "Exec=",
                                    "TryExec=sh",
                                    "StartupWMClass=W",
                                    "MimeType=text/html;x-scheme-handler/https;",
                                    "MimeType=text/html\\;x",
                                    "Hidden=true",
                                    "NoDisplay=1 ",
                                    "NoDisplay=no",
                                    "OnlyShowIn=XFCE;GNOME",
                                    "NotShowIn=KDE;\\q",
                                    "OnlyShowIn=",
                                    "Comment=x",
                                    "Encoding=UTF-8",
                                    "Encoding=Latin-1",
                                    "Some Key=v",
                                    "just words",
                                    "# note",
                                    "",
                                    "\tName\t=\tG\t",
                                    "Name=\r"};
  // A fixed seed brings up the same files on every run with a given standard library, so a failure
  // can be repeated.
  std::mt19937 random(29);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(lines) - 1);
  int decided = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string file;
    // Most files start with the group, as real ones do; a few start elsewhere.
    if (round % 8 != 0) file = "[Desktop Entry]\n";
    // Adds one to nine drawn lines. Since 8 and 9 share no factor, each length occurs with and
    // without the leading group within 72 rounds: round 8 has nine lines and no leading group,
    // round 9 has one line after the group.
    for (int i = 0, count = 1 + round % 9; i < count; ++i) {
      file += lines[pick(random)];
      file += '\n';
    }
    // `notAnEntry` counts as decided too, since the reader settles it without GLib.
    if (outcomeOf(file) != Outcome::unsure) ++decided;
    expectAsGLib(file, file);
    if (HasFailure()) break;
  }
  // The comparison means something only where the adapter's reader decided.
  EXPECT_GT(decided, 1000);
}

TEST(DesktopEntryLinesTest, ValuesAreResolvedAsGLibResolvesThem) {
  // Escapes are taken left to right, each once: `\\` gives a backslash and the `n` after it stays
  // a letter, where a second pass would turn the two into a line feed.
  EXPECT_EQ(keyFileString("a\\sb\\\\n\\t"), "a b\\n\t");
  EXPECT_EQ(keyFileString("a\\;b"), std::nullopt);
  EXPECT_EQ(keyFileString("ab\\"), std::nullopt);
  // The empty item between the first two separators stays, `\;` does not split, and the empty rest
  // after the last `;` is left out.
  EXPECT_EQ(keyFileStringList("a;;b\\;c;"), (std::vector<std::string>{"a", "", "b;c"}));
  EXPECT_EQ(keyFileStringList(""), std::vector<std::string>{});
  // The one `;` ends an empty item, which is kept; the empty rest after it is dropped. Hence one
  // item here and none for the empty text above.
  EXPECT_EQ(keyFileStringList(";"), std::vector<std::string>{""});
  EXPECT_EQ(keyFileStringList("a;\\x"), std::nullopt);
  EXPECT_TRUE(keyFileBoolean("true \t"));
  EXPECT_TRUE(keyFileBoolean("1"));
  EXPECT_FALSE(keyFileBoolean("True"));
  EXPECT_FALSE(keyFileBoolean("10"));
}

TEST(DesktopEntryLinesTest, KeepsTheLastLineOfEachKeyAndLocale) {
  DesktopEntryLines lines;
  // The views point into this literal, which lives as long as the program, so the lookups below
  // are valid. The Name in `[Other]` must not replace the C read before it.
  ASSERT_EQ(lines.read("[Desktop Entry]\nName=A\nName[de]=B\nType=T\nName=C\nName[fr]=D\n"
                       "Type[de]=U\n[Other]\nName=E\n",
                       keys, 1),
            Outcome::read);
  EXPECT_EQ(lines.value(0), "C");
  // Key and locale are matched together: the later `Name=C` replaces `Name=A` but leaves
  // `Name[de]` as it was.
  EXPECT_EQ(lines.value(0, "de"), "B");
  EXPECT_EQ(lines.value(0, "fr"), "D");
  EXPECT_EQ(lines.value(1), "T");
  // Only the first keys keep translations.
  EXPECT_EQ(lines.value(1, "de"), std::nullopt);
  EXPECT_EQ(lines.value(2), std::nullopt);
}

}  // namespace
}  // namespace adapter
