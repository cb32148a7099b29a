// Tests of the desktop entry reader: the keys taken, localisation, and files that are no entries.
#include "mac_adapter/platform/linux/desktop_entries/desktop_entry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mac_adapter/platform/linux/desktop_entries/desktop_files_testing.h"

namespace adapter {
namespace {

// Pins down what readDesktopEntry makes of a file, and the rules around it. The reader takes a
// list of languages, in the form messagesLanguages gives, and optionally the current desktops, in
// the form currentDesktops gives; localeVariants and showsOn are tested alone as the rules for
// translations and for the two desktop lists. Tests of the environment set variables through
// ScopedVariable for the length of a block, so each has to set or unset whatever could decide its
// result.
TEST(DesktopEntryTest, ReadsTheKeysTheWorkspaceUses) {
  const auto entry = readDesktopEntry(
      "# a comment\n"
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Web\\sBrowser\n"
      "Icon=web-browser\n"
      "Exec=browse %U\n"
      "TryExec=browse\n"
      "StartupWMClass=Browse\n"
      "MimeType=text/html;x-scheme-handler/https;;\n"
      "Hidden=false\n"
      "NoDisplay=true\n"
      "\n"
      "[Desktop Action new-window]\n"
      "Name=New Window\n"
      "Exec=browse --new-window\n",
      "");
  ASSERT_TRUE(entry);
  // Starts from the defaults, so the comparison also demands that fields not set here, such as
  // shownInDesktops, keep theirs, and that Name and Exec of the action group do not show through.
  DesktopEntry expected;
  expected.type = "Application";
  expected.name = "Web Browser";
  expected.icon = "web-browser";
  expected.exec = "browse %U";
  expected.execProgramName = "browse";
  expected.tryExec = "browse";
  expected.startupWMClass = "Browse";
  expected.opensHttps = true;
  expected.opensHtml = true;
  expected.hidden = false;
  expected.noDisplay = true;
  EXPECT_EQ(*entry, expected);
}

TEST(DesktopEntryTest, MissingKeysAndBooleansThatAreNotBooleans) {
  // `yes` is no boolean and reads as false, whereas `1` is true. The missing Type and Name come
  // out as empty texts, the missing Icon and Exec program as nothing.
  const auto entry = readDesktopEntry("[Desktop Entry]\nHidden=yes\nNoDisplay=1\n", "");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->type, "");
  EXPECT_EQ(entry->name, "");
  EXPECT_FALSE(entry->icon);
  EXPECT_FALSE(entry->execProgramName);
  EXPECT_FALSE(entry->opensHttps || entry->opensHtml);
  EXPECT_FALSE(entry->hidden);
  EXPECT_TRUE(entry->noDisplay);
  EXPECT_TRUE(entry->shownInDesktops);
}

TEST(DesktopEntryTest, FilesThatAreNoDesktopEntries) {
  const std::vector<std::string> cases = {
      "",
      "Name=No group\n",
      "[Desktop Action x]\nName=A\n[Desktop Entry]\nName=B\n",
      "[Desktop Entry]\nthis line is neither a key nor a group\n",
      "[Desktop Entry\nName=A\n",
      std::string(maxDesktopEntryBytes + 1, '#'),
  };
  for (const auto& text : cases) {
    EXPECT_FALSE(readDesktopEntry(text, "")) << text.substr(0, 60);
  }
}

TEST(DesktopEntryTest, TextsThatAreNotUTF8AreLeftOut) {
  const auto entry = readDesktopEntry(
      "[Desktop Entry]\nType=Application\nName=\xff\xfe\nName[de]=Gut\nIcon=\xc3\n"
      "MimeType=text/html;\xe2\x82;\n",
      "de_DE.UTF-8");
  ASSERT_TRUE(entry);
  // The bad untranslated Name costs no more than itself: `de_DE.UTF-8` also tries `de`, which
  // finds `Gut`.
  EXPECT_EQ(entry->name, "Gut");
  EXPECT_FALSE(entry->icon);
  // GLib gives no part of a list that is not UTF-8.
  EXPECT_FALSE(entry->opensHtml);
}

TEST(DesktopEntryTest, LocaleVariantsBestFirstAsGLibOrdersThem) {
  // The modifier weighs most, then the country, then the codeset, so `sr.UTF-8@Latn` comes before
  // `sr_YU.UTF-8`. Repeated variants are kept, as `fr` is for `fr_CA:fr`, empty items add nothing,
  // and `C` closes the list once.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {"C"}},
      {"C", {"C"}},
      {"POSIX", {"C"}},
      {"C.UTF-8", {"C"}},
      {"sr_YU@Latn", {"sr_YU@Latn", "sr@Latn", "sr_YU", "sr", "C"}},
      {"sr_YU.UTF-8@Latn",
       {"sr_YU.UTF-8@Latn", "sr_YU@Latn", "sr.UTF-8@Latn", "sr@Latn", "sr_YU.UTF-8", "sr_YU",
        "sr.UTF-8", "sr", "C"}},
      {"de_DE.UTF-8", {"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}},
      {"ca@valencia", {"ca@valencia", "ca", "C"}},
      {"fr", {"fr", "C"}},
      {"fr_CA:fr::de", {"fr_CA", "fr", "fr", "de", "C"}},
  };
  for (const auto& [locale, expected] : cases) {
    EXPECT_EQ(localeVariants(locale), expected) << locale;
  }
  // Only the first maxLanguageNames items count, empty ones included.
  std::string many;
  std::vector<std::string> firstOnes;
  // The 6,000 items must outnumber maxLanguageNames, or the cut is not reached. Every second item
  // is empty, giving `l0::l2::l4:`, so a limit that counted just the names kept would let too many
  // through.
  for (std::size_t i = 0; i < 6000; ++i) {
    // Appended, not prefixed: g++ 12 warns falsely of overlap on "l" + std::string.
    std::string name;
    if (i % 2 == 0) name.append("l").append(std::to_string(i));
    many += name + ":";
    // Goes by position in the list: a limit of 10 would leave `l0` to `l8`, five names.
    if (i < maxLanguageNames && !name.empty()) firstOnes.push_back(name);
  }
  firstOnes.emplace_back("C");
  EXPECT_EQ(localeVariants(many), firstOnes);
}

TEST(DesktopEntryTest, NameIsLocalisedByTheBestVariantPresent) {
  const std::string file =
      "[Desktop Entry]\nType=Application\nName=Editor\nName[sr]=sr\nName[sr@Latn]=sr@Latn\n"
      "Name[sr_YU]=sr_YU\nName[de_AT]=de_AT\nName[pt]=pt\nName[fr]=fr\nIcon=editor\n"
      "Icon[pt]=editor-pt\n";
  // The best variant the file has wins: `sr_CS@Latn` tries itself, `sr@Latn`, `sr_CS` and `sr` in
  // that order and stops at the second. `de_DE` finds neither itself nor `de`, and a sibling such
  // as `Name[de_AT]` is no substitute.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "Editor"},
      {"C", "Editor"},
      // GLib weighs the modifier above the country, where the specification does the reverse.
      {"sr_YU.UTF-8@Latn", "sr@Latn"},
      {"sr_YU", "sr_YU"},
      {"sr_CS@Latn", "sr@Latn"},
      {"sr_CS", "sr"},
      {"de_DE", "Editor"},
      {"de_AT.UTF-8", "de_AT"},
      {"pt_BR", "pt"},
      // A language list: the first with a translation.
      {"de_DE:fr:pt", "fr"},
      {"it:es", "Editor"},
  };
  for (const auto& [languages, name] : cases) {
    const auto entry = readDesktopEntry(file, languages);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, name) << languages;
  }
  EXPECT_EQ(readDesktopEntry(file, "pt_PT")->icon, "editor-pt");
}

TEST(DesktopEntryTest, LanguagesFromLanguageUnlessTheLocaleIsC) {
  struct Case {
    std::optional<std::string> language, all, lang;
    std::string expected;
  };
  // An empty LANGUAGE counts as unset. Whether LANGUAGE is heeded depends on the locale in force,
  // so LC_ALL set to `POSIX` rules it out although LANG names a real language.
  const std::vector<Case> cases = {
      {"fr", std::nullopt, "de_DE.UTF-8", "fr"},
      {"fr:it", "sv_SE", "de_DE.UTF-8", "fr:it"},
      {"", std::nullopt, "de_DE.UTF-8", "de_DE.UTF-8"},
      // gettext reads no LANGUAGE in the C locale, nor does the adapter.
      {"fr", std::nullopt, "C", "C"},
      {"fr", std::nullopt, "C.UTF-8", "C.UTF-8"},
      {"fr", "POSIX", "de_DE.UTF-8", "POSIX"},
      {"fr", std::nullopt, std::nullopt, ""},
  };
  // LC_MESSAGES ranks between LC_ALL and LANG; left as the machine has it, it could override the
  // LANG of a row.
  testing::ScopedVariable messages("LC_MESSAGES", std::nullopt);
  for (const auto& [language, all, lang, expected] : cases) {
    testing::ScopedVariable setLanguage("LANGUAGE", language);
    testing::ScopedVariable setAll("LC_ALL", all);
    testing::ScopedVariable setLang("LANG", lang);
    EXPECT_EQ(messagesLanguages(), expected)
        << language.value_or("-") << " " << all.value_or("-") << " " << lang.value_or("-");
  }
}

TEST(DesktopEntryTest, ShownOnTheCurrentDesktopsAsGLibDecides) {
  using List = std::optional<std::vector<std::string>>;
  // A missing list and an empty one differ: with neither list an entry shows everywhere, with an
  // empty OnlyShowIn it shows nowhere.
  struct Case {
    List only, notIn;
    std::vector<std::string> desktops;
    bool shown;
  };
  // Desktops are tried in order, and for each one OnlyShowIn is asked before NotShowIn. With `X`,
  // `KDE`, `GNOME` and KDE in both lists, X settles nothing and KDE shows the entry, though GNOME
  // is excluded. When no desktop is named, the entry shows just where there is no OnlyShowIn.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, {}, true},
      {List{{"XFCE"}}, std::nullopt, {}, false},
      {List{{"XFCE"}}, std::nullopt, {"GNOME"}, false},
      {List{{"XFCE"}}, std::nullopt, {"ubuntu", "XFCE"}, true},
      {List{{"XFCE"}}, std::nullopt, {"xfce"}, false},  // case-sensitive
      {List{std::vector<std::string>{}}, std::nullopt, {"GNOME"}, false},
      {std::nullopt, List{{"GNOME"}}, {"GNOME"}, false},
      {std::nullopt, List{{"GNOME"}}, {"KDE"}, true},
      {std::nullopt, List{{"GNOME"}}, {}, true},
      // The first desktop that either list names decides.
      {List{{"KDE"}}, List{{"GNOME"}}, {"GNOME", "KDE"}, false},
      {List{{"KDE"}}, List{{"GNOME"}}, {"KDE", "GNOME"}, true},
      {List{{"GNOME"}}, List{{"GNOME"}}, {"GNOME"}, true},
      {List{{"A", "KDE", "B"}}, List{{"C", "GNOME", "KDE"}}, {"X", "KDE", "GNOME"}, true},
      {List{{"A", "GNOME", "B"}}, List{{"C", "KDE"}}, {"X", "KDE", "GNOME"}, false},
      {List{{"A", "B"}}, List{{"C", "D"}}, {"X", "Y"}, false},
      {std::nullopt, List{{"C", "D"}}, {"X", "D", "C"}, false},
  };
  for (const auto& [only, notIn, desktops, shown] : cases) {
    std::string desktopList;
    for (const auto& desktop : desktops) desktopList += desktop + ":";
    EXPECT_EQ(showsOn(only, notIn, desktops), shown) << desktopList;
  }
  const auto entry = readDesktopEntry(
      "[Desktop Entry]\nType=Application\nName=A\nOnlyShowIn=XFCE;MATE;\nNotShowIn=GNOME;\n", "",
      {"MATE"});
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->shownInDesktops);
  EXPECT_FALSE(
      readDesktopEntry("[Desktop Entry]\nOnlyShowIn=XFCE;\n", "", {"GNOME"})->shownInDesktops);
}

TEST(DesktopEntryTest, CurrentDesktopsFromTheEnvironment) {
  // `bad.name` and the empty item are dropped without losing the names around them; unset and
  // empty alike give no desktops.
  std::vector<std::pair<std::optional<std::string>, std::vector<std::string>>> cases = {
      {std::nullopt, {}},
      {"", {}},
      {"GNOME", {"GNOME"}},
      {"ubuntu:GNOME", {"ubuntu", "GNOME"}},
      {"X-Cinnamon::bad.name:KDE_5", {"X-Cinnamon", "KDE_5"}},
  };
  // At most maxCurrentDesktops names are kept, left-out ones not counted.
  std::string many = "bad.name:";
  std::vector<std::string> firstOnes;
  for (std::size_t i = 0; i < 12000; ++i) {
    std::string name = "D";
    name += std::to_string(i);
    many += name + ":";
    // The `bad.name` at the head takes no place: this limit counts names kept, unlike the one for
    // languages, which counts items.
    if (i < maxCurrentDesktops) firstOnes.push_back(name);
  }
  cases.emplace_back(many, firstOnes);
  for (const auto& [value, expected] : cases) {
    testing::ScopedVariable desktop("XDG_CURRENT_DESKTOP", value);
    EXPECT_EQ(currentDesktops(), expected) << value.value_or("(unset)");
  }
}

TEST(DesktopEntryTest, TheExecProgramAsAShellReadsIt) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"Exec=editor %F\n", "editor"},
      {"Exec=\"/opt/My App/run\" --new\n", "/opt/My App/run"},
      {"Exec='single quoted' x\n", "single quoted"},
      {"Exec=a\\\\ b\n", "a b"},
      {"Exec=env FOO=1 tool\n", "env"},
      {"Exec=\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [line, program] : cases) {
    const auto entry = readDesktopEntry("[Desktop Entry]\nType=Application\n" + line, "");
    ASSERT_TRUE(entry) << line;
    EXPECT_EQ(entry->execProgramName, program) << line;
    // An empty or missing Exec gives no program without being unreadable; the flag marks text that
    // cannot be split, such as the open quotes below, and even then the entry itself is read.
    EXPECT_FALSE(entry->execUnreadable) << line;
  }
  for (const std::string line : {"Exec=\"open quote\n", "Exec='never closed\n"}) {
    const auto entry = readDesktopEntry("[Desktop Entry]\nType=Application\n" + line, "");
    ASSERT_TRUE(entry) << line;
    EXPECT_TRUE(entry->execUnreadable) << line;
  }
}

TEST(DesktopEntryTest, MessagesLocaleFromTheEnvironmentInItsOrder) {
  // An empty LC_ALL is passed over like an unset one, so LC_MESSAGES decides first.
  testing::ScopedVariable all("LC_ALL", "");
  testing::ScopedVariable messages("LC_MESSAGES", "de_DE.UTF-8");
  testing::ScopedVariable lang("LANG", "fr_FR.UTF-8");
  EXPECT_EQ(messagesLocale(), "de_DE.UTF-8");
  {
    testing::ScopedVariable set("LC_ALL", "sv_SE");
    EXPECT_EQ(messagesLocale(), "sv_SE");
  }
  {
    // LC_ALL is back to empty after the block above, so with LC_MESSAGES gone LANG is next; with
    // LANG gone too the answer is an empty text rather than `C`.
    testing::ScopedVariable unset("LC_MESSAGES", std::nullopt);
    EXPECT_EQ(messagesLocale(), "fr_FR.UTF-8");
    testing::ScopedVariable none("LANG", std::nullopt);
    EXPECT_EQ(messagesLocale(), "");
  }
}

}  // namespace
}  // namespace adapter
