// Tests of the desktop entry reader: the keys taken, localisation, and files that are no entries.
#include "mac_adapter/platform/linux/desktop_entries/desktop_entry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mac_adapter/platform/linux/desktop_entries/desktop_files_testing.h"

namespace adapter {
namespace {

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
  DesktopEntry expected;
  expected.type = "Application";
  expected.name = "Web Browser";
  expected.icon = "web-browser";
  expected.exec = "browse %U";
  expected.tryExec = "browse";
  expected.startupWMClass = "Browse";
  expected.mimeTypes = {"text/html", "x-scheme-handler/https"};
  expected.hidden = false;
  expected.noDisplay = true;
  EXPECT_EQ(*entry, expected);
}

TEST(DesktopEntryTest, MissingKeysAndBooleansThatAreNotBooleans) {
  const auto entry = readDesktopEntry("[Desktop Entry]\nHidden=yes\nNoDisplay=1\n", "");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->type, "");
  EXPECT_EQ(entry->name, "");
  EXPECT_FALSE(entry->icon);
  EXPECT_TRUE(entry->mimeTypes.empty());
  EXPECT_FALSE(entry->hidden);
  EXPECT_TRUE(entry->noDisplay);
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
  EXPECT_EQ(entry->name, "Gut");
  EXPECT_FALSE(entry->icon);
  // GLib gives no part of a list that is not UTF-8.
  EXPECT_TRUE(entry->mimeTypes.empty());
}

TEST(DesktopEntryTest, LocaleVariantsBestFirst) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {}},
      {"C", {}},
      {"POSIX", {}},
      {"sr_YU.UTF-8@Latn", {"sr_YU@Latn", "sr_YU", "sr@Latn", "sr"}},
      {"sr_YU@Latn", {"sr_YU@Latn", "sr_YU", "sr@Latn", "sr"}},
      {"de_DE.UTF-8", {"de_DE", "de"}},
      {"ca@valencia", {"ca@valencia", "ca"}},
      {"fr", {"fr"}},
      {"C.UTF-8", {}},
  };
  for (const auto& [locale, expected] : cases) {
    EXPECT_EQ(localeVariants(locale), expected) << locale;
  }
}

TEST(DesktopEntryTest, NameIsLocalisedByTheBestVariantPresent) {
  const std::string file =
      "[Desktop Entry]\nType=Application\nName=Editor\nName[sr]=sr\nName[sr@Latn]=sr@Latn\n"
      "Name[sr_YU]=sr_YU\nName[de_AT]=de_AT\nName[pt]=pt\nIcon=editor\nIcon[pt]=editor-pt\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "Editor"},
      {"C", "Editor"},
      {"sr_YU.UTF-8@Latn", "sr_YU"},
      {"sr_CS@Latn", "sr@Latn"},
      {"sr_CS", "sr"},
      {"de_DE", "Editor"},
      {"de_AT.UTF-8", "de_AT"},
      {"pt_BR", "pt"},
  };
  for (const auto& [locale, name] : cases) {
    const auto entry = readDesktopEntry(file, locale);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, name) << locale;
  }
  EXPECT_EQ(readDesktopEntry(file, "pt_PT")->icon, "editor-pt");
}

TEST(DesktopEntryTest, MessagesLocaleFromTheEnvironmentInItsOrder) {
  testing::ScopedVariable all("LC_ALL", "");
  testing::ScopedVariable messages("LC_MESSAGES", "de_DE.UTF-8");
  testing::ScopedVariable lang("LANG", "fr_FR.UTF-8");
  EXPECT_EQ(messagesLocale(), "de_DE.UTF-8");
  {
    testing::ScopedVariable set("LC_ALL", "sv_SE");
    EXPECT_EQ(messagesLocale(), "sv_SE");
  }
  {
    testing::ScopedVariable unset("LC_MESSAGES", std::nullopt);
    EXPECT_EQ(messagesLocale(), "fr_FR.UTF-8");
    testing::ScopedVariable none("LANG", std::nullopt);
    EXPECT_EQ(messagesLocale(), "");
  }
}

}  // namespace
}  // namespace adapter
