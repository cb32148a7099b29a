// keyFileLinesToRead: a key file without the lines of keys that will not be asked for, so that
// GLib has fewer lines to parse, store and free.
#include "mac_adapter/platform/linux/desktop_entries/key_file_lines.h"

#include <algorithm>

#include "adapter_core/unicode_text.h"

namespace adapter {
namespace {

bool isKeyCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool isLocaleCharacter(char c) { return isKeyCharacter(c) || c == '_' || c == '@' || c == '.'; }

/// Whether `line` (without its line feed) is a key line that may be left out.
bool canLeaveOut(std::string_view line, std::span<const std::string_view> keys,
                 const std::vector<std::string>& locales) {
  std::size_t at = 0;
  while (at < line.size() && isKeyCharacter(line[at])) ++at;
  if (at == 0) return false;
  const std::string_view key = line.substr(0, at);
  std::string_view locale;
  if (at < line.size() && line[at] == '[') {
    const std::size_t begin = ++at;
    while (at < line.size() && isLocaleCharacter(line[at])) ++at;
    if (at == begin || at == line.size() || line[at] != ']') return false;
    locale = line.substr(begin, at - begin);
    ++at;
  }
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (at == line.size() || line[at] != '=' || key == "Encoding") return false;
  const bool keyRead = std::find(keys.begin(), keys.end(), key) != keys.end();
  if (keyRead &&
      (locale.empty() || std::find(locales.begin(), locales.end(), locale) != locales.end())) {
    return false;
  }
  return line.find('\0') == std::string_view::npos && UnicodeText::isValidUTF8(line);
}

}  // namespace

std::string keyFileLinesToRead(std::string_view bytes, std::span<const std::string_view> keys,
                               const std::vector<std::string>& locales) {
  std::string kept;
  kept.reserve(bytes.size());
  bool afterGroup = false;
  while (!bytes.empty()) {
    const auto feed = bytes.find('\n');
    const std::size_t length = feed == std::string_view::npos ? bytes.size() : feed + 1;
    const std::string_view line = bytes.substr(0, length);
    bytes.remove_prefix(length);
    if (line.front() == '[') afterGroup = true;
    if (afterGroup && canLeaveOut(line.substr(0, feed == std::string_view::npos ? length : feed),
                                  keys, locales)) {
      continue;
    }
    kept += line;
  }
  return kept;
}

}  // namespace adapter
