// DesktopEntry: what one freedesktop desktop entry file declares, read as GLib's key-file reader
// reads it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace adapter {

/// The keys of a desktop file's `[Desktop Entry]` group that the workspace uses, and what they
/// tell for the languages and desktops it was read for. Texts are valid UTF-8 with the key-file
/// escapes resolved. Only what is used is kept: of `MimeType`, whether it lists the two types
/// that make a browser.
struct DesktopEntry {
  /// `Type`: "Application", "Link", "Directory" or anything a file claims.
  std::string type;
  /// `Name`, localised: the best `Name[...]` for the languages, else `Name`; empty when absent.
  std::string name;
  /// `Icon` (localised like `Name`): an absolute file path or a themed icon name.
  std::optional<std::string> icon;
  std::optional<std::string> exec;
  std::optional<std::string> tryExec;
  /// The program `Exec` starts: its first word as a shell reads it (GLib's rule, which requires
  /// that program to exist); nothing when `Exec` is missing or empty.
  std::optional<std::string> execProgramName;
  /// `Exec` is there but no shell could read it (an open quote, nothing but blanks): GLib
  /// loads no such entry.
  bool execUnreadable = false;
  std::optional<std::string> startupWMClass;
  /// `MimeType` lists `x-scheme-handler/https`, and `text/html` (ignoring ASCII case).
  bool opensHttps = false;
  bool opensHtml = false;
  bool hidden = false;
  bool noDisplay = false;
  /// `OnlyShowIn` and `NotShowIn` let the entry show on the desktops it was read for.
  bool shownInDesktops = true;

  bool operator==(const DesktopEntry&) const = default;
};

/// The largest desktop file that is read; a larger one is no desktop entry of any sane kind.
constexpr std::size_t maxDesktopEntryBytes = 1024 * 1024;

/// The `Name[...]` keys to try for `languages`, best first, as GLib tries them: for each
/// colon-separated locale (`lang_COUNTRY.CODESET@MODIFIER`, as LANGUAGE or LC_MESSAGES hold
/// it), every combination of its parts that are there, most parts first, the modifier weighing
/// most, then the codeset (lang_COUNTRY.CODESET@MODIFIER, lang_COUNTRY@MODIFIER,
/// lang.CODESET@MODIFIER, lang@MODIFIER, lang_COUNTRY.CODESET, lang_COUNTRY, lang.CODESET,
/// lang); then `C`. GLib's order departs from the Desktop Entry specification's, which puts
/// lang_COUNTRY before lang@MODIFIER; GLib's is what desktops show. Empty items, and the C and
/// POSIX locales, add no variant of their own. Only the first maxLanguageNames items are read.
std::vector<std::string> localeVariants(std::string_view languages);

/// The most colon-separated items of a language list that are read: every variant of every
/// name is looked for in every desktop file, so a longer list would cost each listing.
inline constexpr std::size_t maxLanguageNames = 32;

/// The most desktop names of $XDG_CURRENT_DESKTOP that are used.
inline constexpr std::size_t maxCurrentDesktops = 16;

/// The locale of messages from the environment: the first non-empty of LC_ALL, LC_MESSAGES and
/// LANG, else "".
std::string messagesLocale();

/// The languages that names are localised for, as gettext picks them: $LANGUAGE (a colon
/// list) when it is set and the locale of messages is not C or POSIX (gettext ignores it
/// there), else the locale of messages. GLib 2.74 reads $LANGUAGE in the C locale too; the
/// applications' own menus, through gettext, do not.
std::string messagesLanguages();

/// The desktops the session runs, from $XDG_CURRENT_DESKTOP: its colon-separated names, in
/// order, leaving out (as GLib does) those that are empty or hold anything but ASCII letters,
/// digits, `-` and `_`; at most the first maxCurrentDesktops of those kept.
std::vector<std::string> currentDesktops();

/// Whether an entry with `onlyShowIn` and `notShowIn` (absent: nothing) shows on `desktops`,
/// as GLib decides: the first desktop, in the session's order, that either list names
/// decides (`OnlyShowIn` before `NotShowIn`); when none does, the entry shows unless it has
/// an `OnlyShowIn` (an empty one too). Names compare case-sensitively. Each list is read once,
/// each item compared with the desktops before the best found so far.
bool showsOn(const std::optional<std::vector<std::string>>& onlyShowIn,
             const std::optional<std::vector<std::string>>& notShowIn,
             const std::vector<std::string>& desktops);

/// What desktop files are read for, worked out once for all the files of a listing.
struct DesktopEntryContext {
  /// localeVariants of the languages names are localised for.
  std::vector<std::string> variants;
  /// The session's desktops (currentDesktops), for `OnlyShowIn`/`NotShowIn`.
  std::vector<std::string> desktops;

  static DesktopEntryContext of(std::string_view languages, std::vector<std::string> desktops);
};

/// `bytes` read as a desktop file whose first group is `[Desktop Entry]`, with `Name` and
/// `Icon` localised for the context's variants and `OnlyShowIn`/`NotShowIn` judged for its
/// desktops, as GLib's key-file reader reads it. Nothing when they are not a key file, the
/// first group is another one, the file is larger than maxDesktopEntryBytes, or GLib cannot be
/// loaded. Files in the plain form distributions ship are read by the adapter's own reader
/// (DesktopEntryLines), others by GLib.
std::optional<DesktopEntry> readDesktopEntry(std::string_view bytes,
                                             const DesktopEntryContext& context);

/// readDesktopEntry for `languages` (see localeVariants) and `desktops`.
std::optional<DesktopEntry> readDesktopEntry(std::string_view bytes, std::string_view languages,
                                             const std::vector<std::string>& desktops = {});

/// readDesktopEntry with GLib's key-file reader alone, whatever the file's form: what the
/// adapter's own reader must agree with.
std::optional<DesktopEntry> readDesktopEntryWithGLib(std::string_view bytes,
                                                     const DesktopEntryContext& context);

}  // namespace adapter
