// DesktopEntryLines: the keys read of a desktop file's `[Desktop Entry]` group, found by the
// adapter's own reading of the file where it is in the plain form GLib's key-file reader reads
// one way only; any other file is left to GLib.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace adapter {

/// The values, as the file writes them (escapes unresolved), of some keys of the
/// `[Desktop Entry]` group of a desktop file, the last line of a key winning as with GLib, and
/// of their translations (`Key[locale]=...`). The views point into the bytes read.
class DesktopEntryLines {
 public:
  enum class Outcome {
    /// The file is a key file whose first group is `[Desktop Entry]`: the values are GLib's.
    read,
    /// The file is no such key file: GLib would not load it, or its first group is another.
    notAnEntry,
    /// The file holds something whose reading is left to GLib: a byte that is NUL or another
    /// control character but tab and line feed, a group or key line of any other shape than
    /// `[Group]` (blanks after it) and `Key=value` / `Key[locale]=value` with ASCII keys
    /// (printable, without blanks or brackets) and locales (letters, digits, `-`, `_`, `@`,
    /// `.`), a key line before the first group, or an `Encoding` other than `UTF-8`.
    unsure,
  };

  /// Reads `bytes` for `keys` (translations kept of the first `localisedKeys` of them).
  /// The views in `keys` and `bytes` must outlive the result.
  Outcome read(std::string_view bytes, std::span<const std::string_view> keys,
               std::size_t localisedKeys);

  /// The value of `keys[key]` (with `locale`, when not empty); nothing when the group has none.
  std::optional<std::string_view> value(std::size_t key, std::string_view locale = {}) const;

 private:
  struct Line {
    std::size_t key;
    std::string_view locale;
    std::string_view value;
  };
  std::vector<Line> lines_;
};

/// A value as GLib's `g_key_file_get_string` gives it, `\s`, `\n`, `\t`, `\r` and `\\`
/// resolved; nothing when `raw` holds another escape or ends with a backslash (GLib's answer
/// to those is left to GLib).
std::optional<std::string> keyFileString(std::string_view raw);

/// A value as GLib's `g_key_file_get_string_list` gives it with `;` between items: the items
/// with the escapes of keyFileString and `\;` resolved, an empty last item left out; nothing
/// when `raw` holds another escape or ends with a backslash.
std::optional<std::vector<std::string>> keyFileStringList(std::string_view raw);

/// A value as GLib's `g_key_file_get_boolean` reads it: true for `true` and `1` with blanks
/// after them, false for anything else.
bool keyFileBoolean(std::string_view raw);

}  // namespace adapter
