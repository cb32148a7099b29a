// DesktopEntryLines: the keys read of a desktop file's `[Desktop Entry]` group, found by the
// adapter's own reading of the file where it is in the plain form GLib's key-file reader reads
// one way only; any other file is left to GLib.
#include "mac_adapter/platform/linux/desktop_entries/desktop_entry_lines.h"

#include <algorithm>

namespace adapter {
namespace {

constexpr std::string_view entryGroup = "Desktop Entry";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

/// A byte that only GLib reads right: NUL and the other control characters but tab and line
/// feed (a carriage return, a form feed: GLib counts some as blanks and others not).
bool isUnusual(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7f; }

bool hasUnusualByte(std::string_view bytes) {
  // One pass, without a branch per byte.
  bool unusual = false;
  for (const char c : bytes) unusual |= isUnusual(static_cast<unsigned char>(c));
  return unusual;
}

bool isKeyCharacter(char c) { return c > ' ' && c < 0x7f && c != '=' && c != '[' && c != ']'; }

bool isLocaleCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '@' || c == '.';
}

bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

/// The name of the group line `line` (its leading blanks gone), or nothing when GLib might
/// read it otherwise than as `[name]`: a name that is empty or holds `[` or a tab (GLib refuses
/// those), or anything but blanks after the `]`.
std::optional<std::string_view> groupName(std::string_view line) {
  const auto close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view name = line.substr(1, close - 1);
  if (name.empty() || name.find_first_of("[\t") != std::string_view::npos) return std::nullopt;
  if (!std::all_of(line.begin() + static_cast<std::ptrdiff_t>(close) + 1, line.end(), isBlank)) {
    return std::nullopt;
  }
  return name;
}

/// Resolves the escapes of `raw` into `out`, `;` ending an item of `items` when given.
bool unescape(std::string_view raw, std::string& out, std::vector<std::string>* items) {
  out.clear();
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == ';' && items != nullptr) {
      items->push_back(std::move(out));
      out.clear();
      continue;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == raw.size()) return false;
    switch (raw[i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      case ';':
        if (items == nullptr) return false;
        out += ';';
        break;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

DesktopEntryLines::Outcome DesktopEntryLines::read(std::string_view bytes,
                                                   std::span<const std::string_view> keys,
                                                   std::size_t localisedKeys) {
  lines_.clear();
  if (hasUnusualByte(bytes)) return Outcome::unsure;
  bool grouped = false;
  bool inEntry = false;
  while (!bytes.empty()) {
    const auto feed = bytes.find('\n');
    std::string_view line = bytes.substr(0, feed);
    bytes.remove_prefix(feed == std::string_view::npos ? bytes.size() : feed + 1);
    const auto start = std::find_if_not(line.begin(), line.end(), isBlank);
    line.remove_prefix(static_cast<std::size_t>(start - line.begin()));
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      const auto name = groupName(line);
      if (!name) return Outcome::unsure;
      // GLib's start group is the first one; a later `[Desktop Entry]` adds to it.
      if (!grouped && *name != entryGroup) return Outcome::notAnEntry;
      grouped = true;
      inEntry = *name == entryGroup;
      continue;
    }
    const auto equals = line.find('=');
    if (!grouped || equals == std::string_view::npos || equals == 0) return Outcome::unsure;
    std::string_view key = line.substr(0, equals);
    while (isBlank(key.back())) key.remove_suffix(1);
    std::string_view locale;
    if (key.back() == ']') {
      const auto open = key.find('[');
      if (open == std::string_view::npos || open + 2 >= key.size()) return Outcome::unsure;
      locale = key.substr(open + 1, key.size() - open - 2);
      if (!std::all_of(locale.begin(), locale.end(), isLocaleCharacter)) return Outcome::unsure;
      key = key.substr(0, open);
    }
    if (key.empty() || !std::all_of(key.begin(), key.end(), isKeyCharacter)) {
      return Outcome::unsure;
    }
    std::string_view value = line.substr(equals + 1);
    const auto valueStart = std::find_if_not(value.begin(), value.end(), isBlank);
    value.remove_prefix(static_cast<std::size_t>(valueStart - value.begin()));
    // GLib refuses a file whose start group names another encoding; that refusal is GLib's.
    if (inEntry && locale.empty() && key == "Encoding" && !equalIgnoringASCIICase(value, "UTF-8")) {
      return Outcome::unsure;
    }
    if (!inEntry) continue;
    const auto found = std::find(keys.begin(), keys.end(), key);
    if (found == keys.end()) continue;
    const auto index = static_cast<std::size_t>(found - keys.begin());
    if (!locale.empty() && index >= localisedKeys) continue;
    lines_.push_back({index, locale, value});
  }
  return grouped ? Outcome::read : Outcome::notAnEntry;
}

std::optional<std::string_view> DesktopEntryLines::value(std::size_t key,
                                                         std::string_view locale) const {
  for (auto line = lines_.rbegin(); line != lines_.rend(); ++line) {
    if (line->key == key && line->locale == locale) return line->value;
  }
  return std::nullopt;
}

std::optional<std::string> keyFileString(std::string_view raw) {
  std::string value;
  if (!unescape(raw, value, nullptr)) return std::nullopt;
  return value;
}

std::optional<std::vector<std::string>> keyFileStringList(std::string_view raw) {
  std::vector<std::string> items;
  std::string last;
  if (!unescape(raw, last, &items)) return std::nullopt;
  if (!last.empty()) items.push_back(std::move(last));
  return items;
}

bool keyFileBoolean(std::string_view raw) {
  while (!raw.empty() && isBlank(raw.back())) raw.remove_suffix(1);
  return raw == "true" || raw == "1";
}

}  // namespace adapter
