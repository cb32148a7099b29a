// Tests of leaving key lines out before GLib parses a desktop file: GLib must accept and read
// the result exactly as it does the whole file, for every key kept.
#include "mac_adapter/platform/linux/desktop_entries/key_file_lines.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "mac_adapter/platform/linux/desktop_entries/desktop_files_testing.h"
#include "mac_adapter/platform/linux/desktop_entries/glib_key_file.h"

namespace adapter {
namespace {

using namespace std::string_view_literals;

// Checks keyFileLinesToRead against the real GLib: expectReadAlike parses both the whole text and
// the shortened text, and requires equal Parsed results. One test feeds it hand-picked edge cases,
// another files assembled at random from awkward lines. The last test compares the shortened text
// with literal strings, because the first two would also pass if no line were ever left out. Those
// two need GLib at run time and stop at their first assertion when it cannot be loaded.
constexpr std::array<std::string_view, 3> keys = {"Type", "Name", "Icon"};

/// What GLib makes of a key file: whether it loads, its start group, and the values of the
/// keys asked for in the `[Desktop Entry]` group.
struct Parsed {
  bool loaded = false;
  std::optional<std::string> startGroup;
  // One element per asked key, in the same order, nullopt where GLib gives no string. It stays
  // empty when the load fails, so two refused files compare equal.
  std::vector<std::optional<std::string>> values;
  bool operator==(const Parsed&) const = default;
};

// Copies a string that GLib allocated and releases the original with g_free, so `text` must not be
// used afterwards. Null becomes nullopt, which keeps a missing key distinct from an empty value.
std::optional<std::string> take(const GLibKeyFileFunctions& glib, gchar* text) {
  if (text == nullptr) return std::nullopt;
  std::string value(text);
  glib.free(text);
  return value;
}

// Needs glibKeyFile() to be non-null, which each calling test asserts first.
Parsed parse(std::string_view bytes, const std::vector<std::string>& asked) {
  const GLibKeyFileFunctions* glib = glibKeyFile();
  GKeyFile* file = glib->keyFileNew();
  Parsed parsed;
  GError* error = nullptr;
  // Without G_KEY_FILE_KEEP_TRANSLATIONS GLib stores only translations for the current locale, and
  // looking up Name[de] would then depend on the machine running the test.
  parsed.loaded = glib->loadFromData(file, bytes.data(), bytes.size(), G_KEY_FILE_KEEP_TRANSLATIONS,
                                     &error) != FALSE;
  if (error != nullptr) glib->errorFree(error);
  if (parsed.loaded) {
    parsed.startGroup = take(*glib, glib->getStartGroup(file));
    for (const auto& key : asked) {
      // GLib wants the error pointer null on entry, and after a failed lookup it would still hold
      // the address freed in the previous round.
      error = nullptr;
      parsed.values.push_back(
          take(*glib, glib->getString(file, "Desktop Entry", key.c_str(), &error)));
      if (error != nullptr) glib->errorFree(error);
    }
  }
  glib->keyFileFree(file);
  return parsed;
}

/// Expects GLib to accept `file` with its keys left out exactly when it accepts the whole
/// file, with the same start group and values of the keys kept.
void expectReadAlike(const std::string& file, std::string_view what) {
  // Each translated key asked for below has its locale in this list. Asking for Name[fr] would
  // report a difference that the shortening is meant to make.
  const std::vector<std::string> locales = {"de_DE", "de"};
  // Comment is left out, so it is absent from what GLib reads; it is asked for to show that.
  const std::vector<std::string> asked = {"Type", "Name",     "Name[de_DE]", "Name[de]",
                                          "Icon", "Icon[de]", "Encoding"};
  const Parsed whole = parse(file, asked);
  const Parsed fewer = parse(keyFileLinesToRead(file, keys, locales), asked);
  EXPECT_EQ(fewer, whole) << what;
}

TEST(KeyFileLinesTest, GLibReadsTheKeptKeysAsInTheWholeFile) {
  ASSERT_NE(glibKeyFile(), nullptr) << glibLoadError();
  const std::string realistic =
      "[Desktop Entry]\nType=Application\nName=App 7\n" + testing::benchmarkEntryKeys(7);
  struct Case {
    const char* what;
    // A std::string rather than a C string, so that the NUL case can hold bytes past its \0; the
    // sv literal there supplies the full length.
    std::string file;
  };
  // Many of these lines are malformed, and the shortened text must still contain them so that GLib
  // judges both texts alike. In Name[f r]=x the locale scan stops at the blank, finds no closing
  // bracket there, and the line is kept.
  const Case cases[] = {
      {"a distribution's file", realistic},
      {"line feeds with carriage returns",
       "[Desktop Entry]\r\nName=A\r\nName[fr]=B\r\nComment=C\r\nName[de]=D\r\n"},
      {"no final line feed", "[Desktop Entry]\nName=A\nComment[fr]=x"},
      {"a translation before any group", "Name[fr]=x\n[Desktop Entry]\nName=A\n"},
      {"a key before any group", "Comment=x\n[Desktop Entry]\nName=A\n"},
      {"a comment and blanks first", "# c\n\n[Desktop Entry]\nName=A\nComment = spaced\n"},
      {"a key with no '='", "[Desktop Entry]\nName=A\nComment[fr]\n"},
      {"a locale with a blank", "[Desktop Entry]\nName=A\nName[f r]=x\n"},
      {"an empty locale", "[Desktop Entry]\nName=A\nName[]=x\n"},
      {"an unclosed locale", "[Desktop Entry]\nName=A\nName[fr=x\n"},
      {"text after the locale", "[Desktop Entry]\nName=A\nName[fr]x=y\n"},
      {"a blank inside a key", "[Desktop Entry]\nName=A\nSome Key=x\n"},
      {"a key starting with a blank", "[Desktop Entry]\nName=A\n Comment=x\n"},
      {"an empty key", "[Desktop Entry]\nName=A\n=x\n"},
      {"a value that is not UTF-8", "[Desktop Entry]\nName=A\nComment[fr]=\xff\xfe\n"},
      {"a NUL in a value", std::string("[Desktop Entry]\nName=A\nComment=a\0b\nIcon=i\n"sv)},
      {"an encoding GLib refuses", "[Desktop Entry]\nEncoding=Latin-1\nName=A\n"},
      {"the encoding GLib takes", "[Desktop Entry]\nEncoding=UTF-8\nName=A\n"},
      {"a group line that is not one", "[Desktop Entry]\nName=A\n[broken\nComment=x\n"},
      {"another group first", "[Other]\nComment=x\nName=B\n[Desktop Entry]\nName=A\n"},
      {"keys repeated", "[Desktop Entry]\nName=A\nComment=x\nName=B\nName[de]=C\nName[de]=D\n"},
      {"a line that is nothing", "[Desktop Entry]\nName=A\njust words\n"},
  };
  for (const auto& [what, file] : cases) expectReadAlike(file, what);
}

TEST(KeyFileLinesTest, FilesOfTrickyLinesInAnyOrderAreReadAlike) {
  ASSERT_NE(glibKeyFile(), nullptr) << glibLoadError();
  // The line end is added when a file is assembled. The mix holds lines that can go, such as
  // Comment[fr] followed by a tab and `= y` (blanks before the equals sign are allowed), lines
  // kept because their key is read, and lines kept because their form is unusual, such as
  // Name[]=D.
  const std::string_view lines[] = {"[Desktop Entry]",
                                    "[Other]",
                                    "[broken",
                                    "Type=Application",
                                    "Name=A",
                                    "Name[de]=B",
                                    "Name[fr]=C",
                                    "Name[]=D",
                                    "Name[f r]=E",
                                    "Name[fr]x=F",
                                    "Icon[de_DE]=i",
                                    "Icon=j",
                                    "Comment=x",
                                    "Comment[fr]\t= y",
                                    " Comment=z",
                                    "Comment[fr]",
                                    "Encoding=UTF-8",
                                    "Encoding=Latin-1",
                                    "Some Key=v",
                                    "=v",
                                    "just words",
                                    "# note",
                                    "",
                                    "Comment[fr]=\xff",
                                    "X-Key[sr@latin]=w",
                                    "\xc3\xa9=v",
                                    "Name\r",
                                    "Comment=\r"};
  // The fixed seed brings a failing round back on the next run with the same standard library.
  std::mt19937 random(17);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(lines) - 1);
  for (int round = 0; round < 3000; ++round) {
    std::string file;
    // Most files start with the group, as real ones do; a few start elsewhere.
    if (round % 8 != 0) file = "[Desktop Entry]\n";
    // Gives 1 to 7 lines: round 6 has seven, round 7 has one. The periods 8, 7 and 5 share no
    // factor, so every mix of opening, line count and line end occurs within 280 rounds.
    for (int i = 0, count = 1 + round % 7; i < count; ++i) {
      file += lines[pick(random)];
      file += round % 5 == 0 ? "\r\n" : "\n";
    }
    expectReadAlike(file, file);
    // One differing file, printed as its own message, is enough to work from; going on could print
    // thousands.
    if (HasFailure()) break;
  }
}

TEST(KeyFileLinesTest, LeavesOutOtherKeysAndOtherLocalesOnly) {
  const std::string file =
      "[Desktop Entry]\nType=Application\nName=A\nName[de]=B\nName[fr]=C\nName[sr@latin]=D\n"
      "Comment=x\nComment[de]=y\nIcon=i\nIcon[pt_BR]=j\nEncoding=UTF-8\n";
  // Name[sr@latin] stays because its locale is listed, while Name[de], Name[fr] and Icon[pt_BR]
  // go. Both Comment lines go whatever their locale, since Comment is not in `keys`. Encoding is
  // not there either, yet it stays.
  EXPECT_EQ(keyFileLinesToRead(file, keys, {"sr@latin", "sr"}),
            "[Desktop Entry]\nType=Application\nName=A\nName[sr@latin]=D\nIcon=i\n"
            "Encoding=UTF-8\n");
  // An empty locale list drops the translations even of wanted keys and leaves their plain lines.
  EXPECT_EQ(keyFileLinesToRead(file, keys, {}),
            "[Desktop Entry]\nType=Application\nName=A\nIcon=i\nEncoding=UTF-8\n");
}

}  // namespace
}  // namespace adapter
