// DesktopEntry: what one freedesktop desktop entry file declares, read with GLib's key-file reader.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace adapter {

/// The keys of a desktop file's `[Desktop Entry]` group that the workspace uses. Texts are
/// valid UTF-8 with the key-file escapes resolved.
struct DesktopEntry {
  /// `Type`: "Application", "Link", "Directory" or anything a file claims.
  std::string type;
  /// `Name`, localised: the best `Name[...]` for the locale, else `Name`; empty when absent.
  std::string name;
  /// `Icon` (localised like `Name`): an absolute file path or a themed icon name.
  std::optional<std::string> icon;
  std::optional<std::string> exec;
  std::optional<std::string> tryExec;
  std::optional<std::string> startupWMClass;
  /// `MimeType`: the content types and `x-scheme-handler/...` types the application opens.
  std::vector<std::string> mimeTypes;
  bool hidden = false;
  bool noDisplay = false;

  bool operator==(const DesktopEntry&) const = default;
};

/// The largest desktop file that is read; a larger one is no desktop entry of any sane kind.
constexpr std::size_t maxDesktopEntryBytes = 1024 * 1024;

/// The `Name[...]` keys to try for `locale` (as LC_MESSAGES holds it,
/// `lang_COUNTRY.ENCODING@MODIFIER`), best first: lang_COUNTRY@MODIFIER, lang_COUNTRY,
/// lang@MODIFIER, lang, each only where its parts are there; the encoding plays no part.
/// Empty for "" and the C and POSIX locales.
std::vector<std::string> localeVariants(std::string_view locale);

/// The locale of messages from the environment: the first non-empty of LC_ALL, LC_MESSAGES and
/// LANG, else "".
std::string messagesLocale();

/// `bytes` read as a desktop file whose first group is `[Desktop Entry]`, with `Name` and
/// `Icon` localised for `locale`. Nothing when they are not a key file, the first group is
/// another one, the file is larger than maxDesktopEntryBytes, or GLib cannot be loaded.
std::optional<DesktopEntry> readDesktopEntry(std::string_view bytes, std::string_view locale);

}  // namespace adapter
