// keyFileLinesToRead: a key file without the lines of keys that will not be asked for, so that
// GLib has fewer lines to parse, store and free.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace adapter {

/// `bytes` (a key file) without the key lines whose key is not among `keys`, nor the
/// translations (`Key[locale]=...`) of those keys whose locale is not among `locales`.
///
/// A line is left out only where GLib's key-file reader could not refuse it: after a line that
/// starts with `[` (a group, or a file GLib refuses anyway), with no blank before the key, the key
/// made of ASCII letters, digits and `-` (the locale of those and `_`, `@`, `.`), blanks at most
/// before its `=`, and the whole line valid UTF-8 without NUL. `Encoding`, whose value GLib
/// checks, is always kept. So GLib accepts the result exactly when it accepts `bytes`, with the
/// same start group and the same values for every key kept.
std::string keyFileLinesToRead(std::string_view bytes, std::span<const std::string_view> keys,
                               const std::vector<std::string>& locales);

}  // namespace adapter
